// Every password window the assembled program can show, refused in each way
// an operator can refuse it: Escape, a wrong password, a name that is not
// registered. The function stays closed and the program goes on.

#include "app/station/programa.h"
#include "core/database.h"
#include "core/files.h"
#include "core/station.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "editors/forms/cadastroqdv.h"
#include "history/forms/frmhist.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/frmocorrencias.h"
#include "screen/forms/ocorrencias.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "support/scripteddialogs.h"
#include "support/showndialog.h"
#include "support/wholeprogram.h"
#include "users/forms/frmcadsenha.h"
#include "users/forms/frmsenha.h"
#include "tools/forms/frmcomandos.h"
#include "users/password.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <map>
#include <optional>

namespace {


enum class Way { Escape, WrongPassword, UnknownUser };

// Refuses the password window shown, as the operator does in that way.
bool recusa(WholeProgram &p, Way way)
{
    FrmSenha *dlg = nullptr;
    if (!QTest::qWaitFor([&dlg] { return (dlg = shownDialog<FrmSenha>()) != nullptr; }, 5000))
        return false;
    auto *box = dlg->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
    if (!box)
        return false;
    switch (way) {
    case Way::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case Way::WrongPassword:
        p.dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("senha incorreta"));
        QTest::keyClicks(box, QStringLiteral("ana"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("segredo1"));
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Way::UnknownUser:
        QTest::keyClicks(box, QStringLiteral("Bruno"));
        QTest::keyClick(box, Qt::Key_Return);
        break;
    }
    if (!QTest::qWaitFor([] { return !shownDialog<FrmSenha>(); }, 10000))
        return false;
    // The program keeps running past the refusal's last step.
    QTest::qWait(200);
    return true;
}

template <typename T>
T *espera()
{
    T *d = nullptr;
    QTest::qWaitFor([&d] { return (d = shownDialog<T>()) != nullptr; }, 5000);
    return d;
}

void clica(QWidget &janela, const char *nome)
{
    auto *b = janela.findChild<QAbstractButton *>(QString::fromUtf8(nome));
    QVERIFY2(b, nome);
    QTest::mouseClick(b, Qt::LeftButton);
}

FrmOcorrencias *abreOcorrencias(WholeProgram &p)
{
    if (FrmOcorrencias *o = shownDialog<FrmOcorrencias>())
        return o;
    // What the alarm indicator's button opens; the task is kept while the
    // window is open.
    static std::optional<QCoro::Task<>> aberta;
    if (aberta && !QTest::qWaitFor([] { return aberta->isReady(); }, 5000))
        return nullptr;
    aberta.emplace(p.programa().ocorrencias().AbreOcorrencias());
    return espera<FrmOcorrencias>();
}

bool fechaOcorrencias(WholeProgram &)
{
    FrmOcorrencias *o = shownDialog<FrmOcorrencias>();
    if (!o)
        return false; // a refusal closes nothing
    clica(*o, "CmdSair");
    return QTest::qWaitFor([] { return !shownDialog<FrmOcorrencias>(); }, 5000);
}

bool fechaComandos()
{
    FrmComandos *c = shownDialog<FrmComandos>();
    if (!c)
        return false;
    clica(*c, "CmdSair");
    const bool fechou = QTest::qWaitFor([] { return !shownDialog<FrmComandos>(); }, 5000);
    QTest::qWait(100); // the part that opened it lets it go
    return fechou;
}

// The occurrences as stored: text and colour of each.
QStringList alerta(WholeProgram &p)
{
    QStringList rows;
    QSqlQuery q(p.window().principal().banco().connection());
    q.exec(QStringLiteral("SELECT \"Ocorrência\", \"Cor\" FROM \"Alerta\""));
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    return rows;
}

// A write to a controller is queued or going on.
bool escrita(WholeProgram &p)
{
    const Ciclo &c = p.programa().comunicacao().ciclo();
    if (CampoCsv(c.Label7, 5) == QLatin1String("Grava_E2P"))
        return true;
    for (const QString &e : c.List1)
        if (CampoCsv(e, 5) == QLatin1String("Grava_E2P"))
            return true;
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Way)

class TestPasswordPrompts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WholeProgram> m_p;
    // What opens each prompt, and what shows that its function stayed closed.
    struct Prompt
    {
        std::function<void(WholeProgram &)> open;
        std::function<bool(WholeProgram &)> closed;
    };
    std::map<QString, Prompt> m_prompts;

    QAction *action(const char *caption) { return m_p->window().menuAction(QString::fromUtf8(caption)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_p = std::make_unique<WholeProgram>();
        QString error;
        QVERIFY2(m_p->makeStation(&error), qPrintable(error));
        {
            // One user with every right, and flags changed outside the
            // program: every guarded function asks for its right.
            Database db;
            QVERIFY(db.open(QDir(m_p->station()).filePath(QStringLiteral("VTRG.MDB"))));
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", "
                                           "\"EnviarCmd\", \"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") "
                                           "VALUES ('Ana', ?, 1, 1, 1, 1, 1, 1)"),
                            {PasswordHash::CodificaSenha(QStringLiteral("Segredo1"))}));
            QVERIFY(db.exec(QStringLiteral("UPDATE \"Geral\" SET \"Cas\" = \"Cas\" + 1")));
            // No scheduled reading or page refresh meanwhile.
            QVERIFY(m_p->noOwnReadings());
            // A stored command for every controller.
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"CmdGeral\" (\"NoQDV\", \"Descrição\", \"Comando\") "
                                           "SELECT \"NoQDV\", 'Liga', '1,2,3,4' FROM \"QDV\"")));
            // One occurrence waiting to be acknowledged.
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"Alerta\" (\"Ocorrência\", \"Cor\") VALUES ('Nível baixo', 0)")));
        }
        // The reads a closed window queues go to the simulator, not to a port
        // another program may hold.
        QVERIFY(m_p->startSimulator());
        QVERIFY(m_p->start());

        m_prompts[QStringLiteral("page editing")] = {
            [this](WholeProgram &) { action("&Editar Objetos da Página")->trigger(); },
            [this](WholeProgram &p) {
                return !p.programa().tela().edicao().modo() && !action("&Editar Objetos da Página")->isChecked();
            }};
        m_prompts[QStringLiteral("controller registry")] = {
            [this](WholeProgram &) { action("C&adastrar Controladores")->trigger(); },
            [](WholeProgram &) { return !shownDialog<CadastroQDV>(); }};
        m_prompts[QStringLiteral("editing histories")] = {
            [this](WholeProgram &) { action("&Editar Históricos de Leitura")->trigger(); },
            [this](WholeProgram &) { return !action("&Editar Históricos de Leitura")->isChecked(); }};
        m_prompts[QStringLiteral("readings browser")] = {
            [](WholeProgram &p) { clica(p.window(), "CmdMovReg(2)"); },
            [](WholeProgram &) { return !shownDialog<FrmHist>(); }};
        m_prompts[QStringLiteral("users")] = {
            [this](WholeProgram &) { action("&Cadastrar Usuários")->trigger(); },
            [](WholeProgram &) { return !shownDialog<FrmCadSenha>(); }};
        m_prompts[QStringLiteral("acknowledging all occurrences")] = {
            [](WholeProgram &p) {
                FrmOcorrencias *o = abreOcorrencias(p);
                if (o)
                    clica(*o, "CmdReconhecerTodas");
            },
            [](WholeProgram &p) { return fechaOcorrencias(p) && alerta(p) == QStringList{QStringLiteral("Nível baixo|0")}; }};
        m_prompts[QStringLiteral("clearing occurrences")] = {
            [](WholeProgram &p) {
                if (FrmOcorrencias *o = abreOcorrencias(p))
                    for (QAction *a : o->findChildren<QAction *>())
                        if (a->text() == QStringLiteral("&Limpar Ocorrências"))
                            a->trigger();
            },
            [](WholeProgram &p) { return fechaOcorrencias(p) && alerta(p) == QStringList{QStringLiteral("Nível baixo|0")}; }};
        m_prompts[QStringLiteral("command list, sending")] = {
            [this](WholeProgram &) {
                action("&Enviar Comandos ao QDV")->trigger();
                if (FrmComandos *c = espera<FrmComandos>())
                    clica(*c, "Command1(0)");
            },
            [](WholeProgram &p) { return fechaComandos() && !escrita(p); }};
        m_prompts[QStringLiteral("command list, its settings")] = {
            [this](WholeProgram &) {
                action("&Enviar Comandos ao QDV")->trigger();
                if (FrmComandos *c = espera<FrmComandos>())
                    if (auto *abas = c->findChild<QTabWidget *>(QStringLiteral("SSTab1")))
                        abas->setCurrentIndex(1);
            },
            [](WholeProgram &) {
                FrmComandos *c = shownDialog<FrmComandos>();
                auto *adicionar = c ? c->findChild<QPushButton *>(QStringLiteral("CmdAdicionar")) : nullptr;
                const bool fechado = adicionar && !adicionar->isEnabled();
                return fechaComandos() && fechado;
            }};
        m_prompts[QStringLiteral("page command")] = {
            [](WholeProgram &p) {
                // The demo's first page has one write command.
                const auto &botoes = p.programa().tela().pagina().CmdComando;
                for (size_t i = 0; i < botoes.size(); ++i)
                    if (CampoCsv(botoes[i].Tag, 6).trimmed() != QLatin1String("3"))
                        clica(p.window(), qPrintable(QStringLiteral("CmdComando(%1)").arg(i)));
            },
            [](WholeProgram &p) { return !escrita(p); }};
    }

    void cleanupTestCase()
    {
        m_p.reset();
    }

    void refusedPromptKeepsItsFunctionClosed_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<Way>("way");
        for (const auto &[name, prompt] : m_prompts) {
            QTest::newRow(qPrintable(name + QStringLiteral(", Escape"))) << name << Way::Escape;
            QTest::newRow(qPrintable(name + QStringLiteral(", wrong password"))) << name << Way::WrongPassword;
            QTest::newRow(qPrintable(name + QStringLiteral(", unknown user"))) << name << Way::UnknownUser;
        }
    }

    void refusedPromptKeepsItsFunctionClosed()
    {
        QFETCH(QString, prompt);
        QFETCH(Way, way);
        const Prompt &p = m_prompts.at(prompt);
        p.open(*m_p);
        QVERIFY(recusa(*m_p, way));
        QVERIFY(p.closed(*m_p));
        QVERIFY(m_p->dialogs().done());
    }

    // On a network client, unticking "Utilizar como Cliente" in the registry
    // asks for right 5.
    void refusedNetworkPromptKeepsTheClient_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("Escape") << Way::Escape;
        QTest::newRow("wrong password") << Way::WrongPassword;
        QTest::newRow("unknown user") << Way::UnknownUser;
    }
    void refusedNetworkPromptKeepsTheClient()
    {
        QFETCH(Way, way);
        WholeProgram p;
        QVERIFY(p.makeStation());
        {
            const QDir estacao(p.station());
            Database db;
            QVERIFY(db.open(estacao.filePath(QStringLiteral("VTRG.MDB"))));
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", "
                                           "\"EnviarCmd\", \"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") "
                                           "VALUES ('Ana', ?, 1, 1, 1, 1, 1, 1)"),
                            {PasswordHash::CodificaSenha(QStringLiteral("Segredo1"))}));
            QVERIFY(db.exec(QStringLiteral("UPDATE \"Geral\" SET \"Cas\" = \"Cas\" + 1")));
            // No scheduled reading or page refresh meanwhile.
            QVERIFY(p.noOwnReadings());
            QString error;
            const QString servidor = estacao.filePath(Files::ServerDb);
            QVERIFY2(Station::createDatabase(servidor, QStringLiteral("servidor"), &error), qPrintable(error));
            Database s;
            const QString pasta = estacao.filePath(QStringLiteral("Server"));
            QVERIFY(s.open(servidor));
            QVERIFY(s.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"RedeOn\", \"Dir\", \"local\") VALUES (1, ?, ?)"),
                           {pasta, pasta}));
        }
        QVERIFY(p.startSimulator());
        QVERIFY(p.start());
        // The registry, granted.
        p.window().menuAction(QStringLiteral("C&adastrar Controladores"))->trigger();
        FrmSenha *senha = nullptr;
        QTRY_VERIFY((senha = shownDialog<FrmSenha>()));
        auto *box = senha->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
        QTest::keyClicks(box, QStringLiteral("Ana"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("Segredo1"));
        QTest::keyClick(box, Qt::Key_Return);
        CadastroQDV *cadastro = nullptr;
        QTRY_VERIFY((cadastro = shownDialog<CadastroQDV>()));
        QTRY_VERIFY(!shownDialog<FrmSenha>());
        auto *cliente = cadastro->findChild<QCheckBox *>(QStringLiteral("ChkCliente"));
        QVERIFY(cliente && cliente->isChecked() && cliente->isEnabled());
        cliente->click();
        QVERIFY(recusa(p, way));
        QVERIFY(cliente->isChecked());
        QVERIFY(p.dialogs().done());
        cadastro->reject();
        QTRY_VERIFY(!shownDialog<CadastroQDV>());
        QTest::qWait(200);
        p.stop();
    }
};

QTEST_MAIN(TestPasswordPrompts)
#include "tst_passwordprompts.moc"
