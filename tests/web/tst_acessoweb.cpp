// The browser view in the assembled program: the window "Acesso pela Web"
// as an operator uses it (after the password of right 5), and the parts'
// announcements reaching a browser's WebSocket.

#include "app/station/programa.h"
#include "core/database.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/stationsettings.h"
#include "link/controllerstatus.h"
#include "link/forms/controlleroverview.h"
#include "screen/forms/ocorrencias.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/showndialog.h"
#include "support/wholeprogram.h"
#include "users/forms/frmsenha.h"
#include "users/password.h"
#include "web/forms/acessoweb.h"
#include "web/forms/frmacessoweb.h"
#include "web/webserver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

namespace {


// A port nobody listens on now.
int portaLivre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void digita(QWidget *dlg, const char *nome, const QString &texto)
{
    auto *e = dlg->findChild<QLineEdit *>(QString::fromLatin1(nome));
    QVERIFY2(e, nome);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, texto);
}

} // namespace

class TestAcessoWeb : public QObject
{
    Q_OBJECT

    std::unique_ptr<WholeProgram> m_p;

    // Chooses the menu entry and answers the password window.
    FrmAcessoWeb *abre(const QString &usuario, const QString &senha)
    {
        QAction *a = m_p->window().menuAction(QStringLiteral("Acesso pela &Web"));
        if (!a || !a->isEnabled())
            return nullptr;
        a->trigger();
        FrmSenha *s = nullptr;
        if (!QTest::qWaitFor([&] { return (s = shownDialog<FrmSenha>()) != nullptr; }, 5000))
            return nullptr;
        auto *box = s->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
        QTest::keyClicks(box, usuario);
        QTest::keyClick(box, Qt::Key_Return);
        if (shownDialog<FrmSenha>()) {
            QTest::keyClicks(box, senha);
            QTest::keyClick(box, Qt::Key_Return);
        }
        FrmAcessoWeb *w = nullptr;
        QTest::qWaitFor([&] { return (w = shownDialog<FrmAcessoWeb>()) != nullptr; }, 5000);
        return w;
    }

private Q_SLOTS:
    void init()
    {
        m_p = std::make_unique<WholeProgram>();
        QString error;
        QVERIFY2(m_p->makeStation(&error), qPrintable(error));
        QVERIFY(m_p->start());
    }

    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                w->close();
        m_p->stop();
        m_p.reset();
    }

    void offByDefault()
    {
        QVERIFY(!m_p->programa().web().servidor());
        QVERIFY(!StationSettings(m_p->station()).hasSection(QStringLiteral("Web")));
    }

    void theWindowStoresWhatIsTypedAndTheServerFollows()
    {
        FrmAcessoWeb *w = abre(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Acesso pela Web"));
        const int porta = portaLivre();
        w->findChild<QCheckBox *>(QStringLiteral("ChkAtivo"))->setChecked(true);
        digita(w, "TxtPorta", QString::number(porta));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("LabEndereco"))->text(),
                 QStringLiteral("http://127.0.0.1:%1/").arg(porta));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdToken")), Qt::LeftButton);
        const QString token = w->findChild<QLineEdit *>(QStringLiteral("TxtToken"))->text();
        QCOMPARE(token.size(), 64);
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdOk")), Qt::LeftButton);
        QTRY_VERIFY(!shownDialog<FrmAcessoWeb>());

        StationSettings s(m_p->station());
        QCOMPARE(s.flag(QStringLiteral("Web"), QStringLiteral("Ativo"), false), true);
        QCOMPARE(s.number(QStringLiteral("Web"), QStringLiteral("Porta"), 0), porta);
        QCOMPARE(s.text(QStringLiteral("Web"), QStringLiteral("Endereco")), QStringLiteral("127.0.0.1"));
        // Only the token's hash is kept.
        {
            QFile f(s.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains(token.toLatin1()));
        }
        QVERIFY(m_p->programa().web().servidor());
        QCOMPARE(int(m_p->programa().web().servidor()->porta()), porta);
    }

    void anOpenAddressNeedsTheCertificate()
    {
        FrmAcessoWeb *w = abre(QStringLiteral("demo"), QStringLiteral("demo"));
        QVERIFY(w);
        w->findChild<QCheckBox *>(QStringLiteral("ChkAtivo"))->setChecked(true);
        digita(w, "TxtEndereco", QStringLiteral("0.0.0.0"));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdOk")), Qt::LeftButton);
        QVERIFY(shownDialog<FrmAcessoWeb>());
        const QString msg = w->findChild<QLabel *>(QStringLiteral("LabMensagem"))->text();
        QVERIFY2(msg.contains(QStringLiteral("Certificado")) && msg.contains(QStringLiteral("ChavePrivada")), qPrintable(msg));
        QVERIFY(!StationSettings(m_p->station()).hasSection(QStringLiteral("Web")));
        QVERIFY(!m_p->programa().web().servidor());
    }

    void aUserWithoutTheRightGetsNoWindow()
    {
        const QString hash = PasswordHash::CodificaSenha(QStringLiteral("segredo"));
        QVERIFY(m_p->window().principal().banco().exec(
            QStringLiteral("INSERT INTO \"Senha\" (\"Nome\",\"Senha\",\"EditTela\",\"EditHist\",\"EnviarCmd\",\"ResetAvisos\","
                           "\"EditSenhas\",\"AcessoHist\") VALUES ('ana', ?, 1, 1, 1, 1, 0, 1)"),
            {hash}));
        m_p->dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acesso Negado!"));
        QVERIFY(!abre(QStringLiteral("ana"), QStringLiteral("segredo")));
    }

    // What the parts announce reaches an open browser.
    void occurrencesAndStatusReachTheBrowser()
    {
        QVERIFY(StationSettings(m_p->station()).setValues(QStringLiteral("Web"), {{QStringLiteral("Ativo"), true}, {QStringLiteral("Porta"), 0}}));
        QCOMPARE(m_p->programa().web().aplica(), QString());
        WebServer *server = m_p->programa().web().servidor();
        QVERIFY(server);
        const QByteArray cookie = server->sessoes().abre(QStringLiteral("demo"));
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/ao-vivo").arg(server->porta())));
        req.setRawHeader("Cookie", WebServer::Cookie + '=' + cookie);
        QWebSocket ws;
        QSignalSpy mensagens(&ws, &QWebSocket::textMessageReceived);
        ws.open(req);
        QTRY_COMPARE(server->clientes(), 1);

        OccurrenceEvent e;
        e.kind = OccurrenceEvent::Kind::Alarme;
        e.linha = m_p->programa().ocorrencias().log().CarimboOcorrencia() + QStringLiteral(" Teste de alarme");
        e.cor = 1;
        QVERIFY(m_p->programa().ocorrencias().log().GravaOcorrencia(e));
        ControllerStatus &status = m_p->programa().visao().status();
        QVERIFY(!status.controladores().empty());
        status.registraLeitura(status.controladores().front().noQdv, m_p->clock().now());
        QTRY_VERIFY(mensagens.size() >= 2);
        QStringList tipos;
        for (const auto &m : mensagens)
            tipos << QJsonDocument::fromJson(m[0].toString().toUtf8()).object().value(QStringLiteral("tipo")).toString();
        QVERIFY2(tipos.contains(QStringLiteral("ocorrencia")) && tipos.contains(QStringLiteral("status")), qPrintable(tipos.join(u',')));
    }
};

QTEST_MAIN(TestAcessoWeb)
#include "tst_acessoweb.moc"
