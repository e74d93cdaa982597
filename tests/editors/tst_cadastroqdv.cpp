#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "editors/controllerregistry.h"
#include "editors/forms/cadastroqdv.h"
#include "editors/forms/editors.h"
#include "editors/registryfixture.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/seriallink.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"
#include "users/password.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <deque>
#include <functional>

namespace {

// The password window as the operator answers it: a name and a password,
// or Esc.
class PasswordWindows final : public UserAccess::Windows
{
public:
    // One entry per showing of the window, taken from the front; its strings are entered in order,
    // such as name, then password. An empty entry or an empty queue stands for Esc.
    std::deque<QStringList> typing;
    int shown = 0;
    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        ++shown;
        const QStringList keys = typing.empty() ? QStringList() : typing.front();
        if (!typing.empty())
            typing.pop_front();
        if (keys.isEmpty()) {
            prompt->Cancela();
            co_return;
        }
        for (const QString &k : keys)
            if (prompt->aberta())
                co_await prompt->Enter(k);
    }
    QCoro::Task<> mostraCadastro(UserRegistry *) override { co_return; }
};

// Editors keeps its dialog to itself, so the tests find it among the application's top-level
// widgets. A hidden dialog counts as absent: the result is null after closing as well as after
// destruction.
CadastroQDV *shownRegistry()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<CadastroQDV *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Finds a control by object name at any depth below w. A wrong name or type gives null after a
// warning that names the control; callers use the result at once, so that warning is the clue if a
// test then crashes.
template <typename T> T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qWarning() << "no control" << name;
    return c;
}

// Sends the enter event straight to the widget and returns once it is handled, so the help text
// can be checked on the next line. The real pointer does not move.
void hover(QWidget *w)
{
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}

void clica(QListWidget *lista, int row)
{
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(row)).center());
}

void clicaAba(QTabWidget *tabs, int index)
{
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

// A point of w that no child control covers.
QPoint pontoLivre(QWidget *w)
{
    for (int y = 2; y < w->height(); y += 3)
        for (int x = 2; x < w->width(); x += 3)
            if (!w->childAt(x, y))
                return {x, y};
    return {};
}

// Answers every question with Yes and notes the help line of the dialog
// as it stood when the question showed.
class NotesTheHelpLine final : public Dialogs
{
public:
    std::function<QString()> ajuda;
    QStringList ajudas;
    Answer message(const QString &, Buttons, Icon, const QString &) override
    {
        ajudas << (ajuda ? ajuda() : QString());
        return Answer::Yes;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }
};

} // namespace

class TestCadastroQdv : public QObject
{
    Q_OBJECT

private:
    // The dialog on a registry engine whose hooks log.
    struct Open
    {
        // The hooks capture this, so an Open must stay where it was built. They and the finished
        // signal write to one log, which lets a test check the order of the calls as well as their
        // number.
        explicit Open(const QString &sql) : rig(sql)
        {
            ControllerRegistry::Hooks hooks;
            hooks.AtualizaVarredura = [this]() { rig.log << QStringLiteral("AtualizaVarredura"); };
            hooks.GravaConfigRede = [this]() { rig.log << QStringLiteral("GravaConfigRede"); };
            registry = std::make_unique<ControllerRegistry>(*rig.principal, std::move(hooks));
            dialog = std::make_unique<CadastroQDV>(*registry);
            QObject::connect(dialog.get(), &QDialog::finished, [this]() { rig.log << QStringLiteral("finished"); });
            dialog->open();
        }
        // Declaration order matters: members are destroyed from last to first, so the dialog goes
        // before the registry it was built on, and both go before the rig whose principal and log
        // they use.
        RegistryRig rig;
        std::unique_ptr<ControllerRegistry> registry;
        std::unique_ptr<CadastroQDV> dialog;
    };

private Q_SLOTS:
    // Texts far longer than their fields, stored by another program: the
    // boxes show what their fields hold at most, and closing the window
    // without an edit leaves every stored text whole.
    void longStoredTextsAreShownBoundedAndKept()
    {
        const QString longo(1000000, QLatin1Char('x'));
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}) +
               QStringLiteral("UPDATE \"QDV\" SET \"Localização\" = '%1', \"Identificador\" = '%1', \"Fone\" = '%1', "
                              "\"Descrição\" = '%1' WHERE \"NoQDV\" = 1;\n")
                   .arg(longo));
        CadastroQDV *d = o.dialog.get();
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"))->text(), QString(30, QLatin1Char('x')));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtIdentificador"))->text(), QString(8, QLatin1Char('x')));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtFone"))->text(), QString(30, QLatin1Char('x')));
        QVERIFY(child<QPlainTextEdit>(d, QStringLiteral("TxtDescricao"))->toPlainText().size() <= 65536);
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QVERIFY(lista->count() == 2);
        for (int i = 0; i < lista->count(); ++i)
            QVERIFY(lista->item(i)->text().size() <= 30);
        // Tabbing through the boxes and moving to the other controller and
        // back changes nothing.
        child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"))->setFocus();
        QTest::keyClick(child<QLineEdit>(d, QStringLiteral("TxtLocalizacao")), Qt::Key_Tab);
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(1)).center());
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        d->reject();
        QSqlQuery q(o.rig.principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT \"Localização\", \"Identificador\", \"Fone\", \"Descrição\" FROM \"QDV\" "
                                      "WHERE \"NoQDV\" = 1")) && q.next());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(q.value(i).toString().size(), longo.size());
    }

    void layout()
    {
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        CadastroQDV *d = o.dialog.get();
        QCOMPARE(d->windowTitle(), QStringLiteral("Cadastro dos Controladores"));
        QVERIFY(d->isModal());
        auto *tabs = child<QTabWidget>(d, QStringLiteral("SSTab1"));
        QStringList captions;
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        QCOMPARE(captions, (QStringList{QStringLiteral("Identificação"), QStringLiteral("Descrição"), QStringLiteral("Comunicação"),
                                        QStringLiteral("Bloco"), QStringLiteral("Leitura"), QStringLiteral("Config.")}));
        auto *estacao = child<QComboBox>(d, QStringLiteral("CmbEstacao"));
        QCOMPARE(estacao->count(), 25);
        QCOMPARE(estacao->itemText(0), QStringLiteral("B"));
        QCOMPARE(estacao->itemText(24), QStringLiteral("Z"));
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QCOMPARE(lista->count(), 2);
        QCOMPARE(lista->item(1)->text(), QStringLiteral("B"));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtQtdVar"))->text(), QStringLiteral("16"));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtTempoanim"))->text(), QStringLiteral("500"));
        QVERIFY(child<QPushButton>(d, QStringLiteral("CmdOK")));
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << QStringLiteral("OK");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    // The three ways out must do the same work: store the edit, run both hooks once and then
    // report finished. The whole log is compared, so a hook run twice or too late fails just as a
    // missing one does.
    void closing()
    {
        QFETCH(QString, how);
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        QTest::mouseClick(child<QListWidget>(d, QStringLiteral("LstControladores"))->viewport(), Qt::LeftButton, {},
                          child<QListWidget>(d, QStringLiteral("LstControladores"))->visualItemRect(
                              child<QListWidget>(d, QStringLiteral("LstControladores"))->item(0)).center());
        child<QLineEdit>(d, QStringLiteral("TxtIdentificador"))->setText(QStringLiteral("42"));
        if (how == QStringLiteral("OK"))
            QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdOK")), Qt::LeftButton);
        else if (how == QStringLiteral("Escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        QVERIFY(!d->isVisible());
        // A second way to close finds nothing more to do.
        d->close();
        QCOMPARE(o.rig.log, (QStringList{QStringLiteral("AtualizaVarredura"), QStringLiteral("GravaConfigRede"),
                                         QStringLiteral("finished")}));
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Identificador\" FROM \"QDV\"")).toString(), QStringLiteral("42"));
        QVERIFY(o.rig.dialogs.done());
    }

    void modemFields()
    {
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        o.registry->Seleciona(1);
        auto *fone = child<QLineEdit>(d, QStringLiteral("TxtFone"));
        auto *discagem = child<QGroupBox>(d, QStringLiteral("FramePulso"));
        auto *echo = child<QGroupBox>(d, QStringLiteral("FrameEcho"));
        child<QRadioButton>(d, QStringLiteral("OptModo(1)"))->click();
        QVERIFY(fone->isEnabled() && discagem->isEnabled() && echo->isEnabled());
        QCOMPARE(fone->palette().color(QPalette::Base), QColor(Qt::white));
        hover(fone);
        QCOMPARE(d->ajuda(), QStringLiteral("Identifique o telefone para o contato com o controlador"));
        child<QRadioButton>(d, QStringLiteral("OptModo(0)"))->click();
        QVERIFY(!fone->isEnabled() && !discagem->isEnabled() && !echo->isEnabled());
        QCOMPARE(fone->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
        // Moving over the frame clears the help left by the telephone field. Without this step the
        // next check could not tell a silent field from one whose old text had stayed.
        QTest::mouseMove(child<QWidget>(d, QStringLiteral("FrameIdentificacao")), QPoint(2, 2));
        QCOMPARE(d->ajuda(), QString());
        // "Fone" gives its help only while enabled.
        hover(fone);
        QCOMPARE(d->ajuda(), QString());
        hover(child<QRadioButton>(d, QStringLiteral("OptModo(1)")));
        QCOMPARE(d->ajuda(), QStringLiteral("Selicione o tipo de comunicação para o controlador"));
        d->close();
        QVERIFY(!d->isVisible());
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Modo\" FROM \"VarSettings\"")).toInt(), 0);
    }

    void limits()
    {
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        o.registry->Seleciona(1);
        auto *ident = child<QLineEdit>(d, QStringLiteral("TxtIdentificador"));
        ident->clear();
        // Nine keys go into a field of eight characters and the last one wins: the 9 ends up in
        // the place of the 8, giving 12345679. A plain length limit would have left 12345678.
        QTest::keyClicks(ident, QStringLiteral("123456789"));
        QCOMPARE(ident->text(), QStringLiteral("12345679"));
        auto *estacao = child<QComboBox>(d, QStringLiteral("CmbEstacao"));
        estacao->lineEdit()->selectAll();
        QTest::keyClicks(estacao->lineEdit(), QStringLiteral("de"));
        QCOMPARE(estacao->currentText(), QStringLiteral("e"));
        d->close();
        QVERIFY(!d->isVisible());
        // The station letter is stored in upper case although the box still showed a small e; the
        // two columns are joined so that one comparison covers both.
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Estação\" || \"Identificador\" FROM \"QDV\"")).toString(),
                 QStringLiteral("E12345679"));
    }

    // The block tab starts over on a newly selected controller; Enter in a
    // template field adds; a tab click disables "Adicionar" and "Atualizar".
    void blockTab()
    {
        // The TipoQDV row refers to tag 1, so it counts on the Tag row inserted just before it
        // getting that number.
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}) +
               QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 0, 'Nível');\n"
                              "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 4);\n"));
        CadastroQDV *d = o.dialog.get();
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        auto *tabs = child<QTabWidget>(d, QStringLiteral("SSTab1"));
        tabs->setCurrentIndex(3);
        auto *itens = child<QComboBox>(d, QStringLiteral("CmbItens"));
        QCOMPARE(itens->count(), 1);
        QCOMPARE(itens->currentText(), QStringLiteral("Nível"));
        auto *memoria = child<QComboBox>(d, QStringLiteral("CmbMemoria"));
        QCOMPARE(memoria->currentIndex(), -1);
        // setCurrentIndex() does not emit activated, which Qt sends for a user's choice alone, so
        // the test emits it to make the dialog react as it would to a pick in the list.
        memoria->setCurrentIndex(0);
        Q_EMIT memoria->activated(0);
        auto *variavel = child<QComboBox>(d, QStringLiteral("CmbVariavel"));
        // The 16 entries match the default shown in TxtQtdVar. Index 2 is V03, since the names
        // count from 1 and the positions from 0.
        QCOMPARE(variavel->count(), 16);
        variavel->setCurrentIndex(2);
        Q_EMIT variavel->activated(2);
        QVERIFY(child<QPushButton>(d, QStringLiteral("CmdBloco(0)"))->isEnabled());
        // Enter stores V03 at position 2 as the second item and moves the box on to V04, ready for
        // the next one.
        QTest::keyClick(variavel->lineEdit(), Qt::Key_Return);
        QCOMPARE(itens->count(), 2);
        QCOMPARE(itens->currentText(), QStringLiteral("V03"));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtPosicao"))->text(), QStringLiteral("2"));
        QCOMPARE(variavel->currentText(), QStringLiteral("V04"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
        QVERIFY(!child<QPushButton>(d, QStringLiteral("CmdBloco(0)"))->isEnabled());
        QVERIFY(!child<QPushButton>(d, QStringLiteral("CmdBloco(1)"))->isEnabled());
        // Another controller: the tab starts over, empty.
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(1)).center());
        tabs->setCurrentIndex(3);
        QCOMPARE(itens->count(), 0);
        // A key in "Posição" asks for Enter on the help line.
        auto *pos = child<QLineEdit>(d, QStringLiteral("TxtPosicao"));
        QTest::keyClick(pos, Qt::Key_1);
        QCOMPARE(d->ajuda(), QStringLiteral("Pressione a tecla \"Enter\" para gravar este valor."));
        QCOMPARE(o.rig.count(QStringLiteral("TipoQDV"), QStringLiteral("\"NoQDV\" = 1")), 2);
        QVERIFY(o.rig.dialogs.done());
    }

    // "Adicionar novo" shows the new controller: what the operator types
    // next is its title, and the controller shown before keeps its own.
    // Choosing its memory type on the block tab gives it the block's
    // element counts; counts already stored stay.
    void addNewShowsTheNewController()
    {
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        CadastroQDV *d = o.dialog.get();
        d->show();
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        clica(lista, 0);
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdAdicionar")), Qt::LeftButton);
        QCOMPARE(lista->count(), 3);
        QCOMPARE(lista->currentRow(), 2);
        auto *local = child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"));
        QVERIFY(local->isEnabled());
        QCOMPARE(local->text(), QStringLiteral("Controlador: 3"));
        QTest::mouseClick(local, Qt::LeftButton);
        QTRY_VERIFY(local->hasFocus());
        local->selectAll();
        QTest::keyClicks(local, QStringLiteral("Poco Novo"));
        QTest::keyClick(local, Qt::Key_Tab);
        QCOMPARE(lista->item(2)->text(), QStringLiteral("Poco Novo"));
        auto *tabs = child<QTabWidget>(d, QStringLiteral("SSTab1"));
        clicaAba(tabs, 3);
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("A"));
        auto *memoria = child<QComboBox>(d, QStringLiteral("CmbMemoria"));
        memoria->setFocus();
        QTest::keyClick(memoria, Qt::Key_Down); // "QDV-16 Registrador"
        QCOMPARE(memoria->currentText(), QStringLiteral("QDV-16 Registrador"));
        clicaAba(tabs, 5);
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtQtdVar"))->text(), QStringLiteral("16"));
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtQtdPar"))->text(), QStringLiteral("16"));
        // Another memory type, chosen while the counts are still the template's.
        clicaAba(tabs, 3);
        memoria->setFocus();
        QTest::keyClick(memoria, Qt::Key_Down); // "QDV-32 Controlador"
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"QtdVar\" || ',' || \"QtdPar\" FROM \"QDV\" WHERE \"NoQDV\" = 3")).toString(),
                 QStringLiteral("32,32"));
        // A controller with counts of its own keeps them.
        clicaAba(tabs, 0);
        clica(lista, 0);
        clicaAba(tabs, 3);
        memoria->setFocus();
        QTest::keyClick(memoria, Qt::Key_Up);
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"QtdVar\" || ',' || \"QtdPar\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("16,16"));
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdOK")), Qt::LeftButton);
        QTRY_VERIFY(!d->isVisible());
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = 3")).toString(),
                 QStringLiteral("Poco Novo"));
        QVERIFY(o.rig.dialogs.done());
    }

    // The block tab shows the first item's title but no item is current:
    // its description cannot be typed into until an item is picked.
    void blockDescriptionNeedsAnItem()
    {
        Open o(controllers({QStringLiteral("A")}) +
               QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\", \"DescTag\") VALUES (1, 0, 'Nível', 'poço');\n"
                              "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 4);\n"));
        CadastroQDV *d = o.dialog.get();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        clica(child<QListWidget>(d, QStringLiteral("LstControladores")), 0);
        auto *tabs = child<QTabWidget>(d, QStringLiteral("SSTab1"));
        clicaAba(tabs, 3);
        auto *itens = child<QComboBox>(d, QStringLiteral("CmbItens"));
        QCOMPARE(itens->currentText(), QStringLiteral("Nível"));
        auto *desc = child<QPlainTextEdit>(d, QStringLiteral("TxtDescTag"));
        QTest::mouseClick(desc->viewport(), Qt::LeftButton);
        QTest::keyClicks(desc, QStringLiteral("novo texto"));
        QCOMPARE(desc->toPlainText(), QString());
        clicaAba(tabs, 0);
        clicaAba(tabs, 3);
        // Picked, the item's description takes the typing and is stored.
        itens->setFocus();
        QTest::keyClick(itens, Qt::Key_Down);
        QCOMPARE(desc->toPlainText(), QStringLiteral("poço"));
        QTest::mouseClick(desc->viewport(), Qt::LeftButton);
        desc->moveCursor(QTextCursor::End);
        QTest::keyClicks(desc, QStringLiteral(" norte"));
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdBloco(1)")), Qt::LeftButton);
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"DescTag\" FROM \"Tag\" WHERE \"NoTag\" = 1")).toString(),
                 QStringLiteral("poço norte"));
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdOK")), Qt::LeftButton);
        QTRY_VERIFY(!d->isVisible());
        QVERIFY(o.rig.dialogs.done());
    }

    // "Próxima leitura" follows the clock while the dialog stays open.
    void nextReadingFollowsTheClock()
    {
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        auto *proxima = child<QLabel>(d, QStringLiteral("LblProxima"));
        // Every 5 minutes, all days; the clock says 10/01/2024 10:00.
        QCOMPARE(proxima->text(), QStringLiteral("Próxima leitura: 10/01/2024 10:05"));
        o.rig.clock.advance(5 * 60000);
        QCOMPARE(proxima->text(), QStringLiteral("Próxima leitura: 10/01/2024 10:10"));
        o.rig.clock.advance(31 * 60000);
        QCOMPARE(proxima->text(), QStringLiteral("Próxima leitura: 10/01/2024 10:40"));
        d->close();
    }

    // The help line with a real pointer: each control shows its text while
    // the pointer moves over it, and the backgrounds empty the line.
    void helpTextsUnderThePointer_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("list") << 0 << "LstControladores" << "Selecione uma estação para editá-la";
        QTest::newRow("Localização") << 0 << "TxtLocalizacao" << "Digite um título de localização para o controlador";
        QTest::newRow("Estação") << 0 << "LblEstacao" << "Identifique a estação do controlador selecionado";
        QTest::newRow("Identificador") << 0 << "TxtIdentificador" << "Digite um identificador para estação";
        QTest::newRow("Adicionar novo") << 0 << "CmdAdicionar" << "Clique para adicionar uma nova estação de controlador";
        QTest::newRow("Remover") << 0 << "CmdRemover" << "Clique para Remover a estação selecionada";
        QTest::newRow("description") << 1 << "TxtDescricao"
                                     << "Edite uma etiqueta de identificação para o controlador selecionado";
        QTest::newRow("Serial") << 2 << "OptCOM(2)" << "Selecione a COM por onde o controlador irá se comunicar";
        QTest::newRow("Velocidade") << 2 << "OptVelocidade(1)"
                                    << "Selecione a velocidade para comunicação (Ver manual do controlador)";
        QTest::newRow("Paridade") << 2 << "OptParidade(0)" << "Seleciona a paridade (normal é None)";
        QTest::newRow("Bits") << 2 << "OptBit(1)" << "Seleciona o Bit (normal é 8)";
        QTest::newRow("Stop Bit") << 2 << "OptStopBit(0)" << "Seleciona a Stop Bit (normal é 1)";
        QTest::newRow("Modo de Conexão") << 2 << "OptModo(1)" << "Selicione o tipo de comunicação para o controlador";
    }
    void helpTextsUnderThePointer()
    {
        QFETCH(int, tab);
        QFETCH(QString, control);
        QFETCH(QString, text);
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        auto *tabs = child<QTabWidget>(d, QStringLiteral("SSTab1"));
        clicaAba(tabs, tab);
        QWidget *w = child<QWidget>(d, control);
        QTest::mouseMove(w, QPoint(3, w->height() / 2));
        QTest::mouseMove(w, QPoint(6, w->height() / 2));
        QCOMPARE(d->ajuda(), text);
        // The tab page's background empties it.
        QWidget *page = tabs->currentWidget();
        QTest::mouseMove(page, pontoLivre(page));
        QCOMPARE(d->ajuda(), QString());
        QTest::mouseMove(w, QPoint(4, w->height() / 2));
        QCOMPARE(d->ajuda(), text);
        d->close();
    }

    // Enter in "Posição" empties the help line before the question.
    void positionQuestionAfterTheHelpLineIsEmptied()
    {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("st"));
        QVERIFY(makeStation(folder, controllers({QStringLiteral("A")}) +
                                        QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 0, 'Nível');\n"
                                                       "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 4);\n")));
        VirtualClock clock(QDateTime(QDate(2024, 1, 10), QTime(10, 0)));
        NotesTheHelpLine dialogs;
        std::unique_ptr<Principal> principal = openPrincipal(clock, dialogs, folder);
        principal->ControladorAtual.moveFirst();
        ControllerRegistry registry(*principal);
        CadastroQDV d(registry);
        dialogs.ajuda = [&d]() { return d.ajuda(); };
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        clica(child<QListWidget>(&d, QStringLiteral("LstControladores")), 0);
        clicaAba(child<QTabWidget>(&d, QStringLiteral("SSTab1")), 3);
        auto *itens = child<QComboBox>(&d, QStringLiteral("CmbItens"));
        itens->setFocus();
        QTest::keyClick(itens, Qt::Key_Down);
        auto *pos = child<QLineEdit>(&d, QStringLiteral("TxtPosicao"));
        pos->selectAll();
        QTest::keyClicks(pos, QStringLiteral("12"));
        QCOMPARE(d.ajuda(), QStringLiteral("Pressione a tecla \"Enter\" para gravar este valor."));
        QTest::keyClick(pos, Qt::Key_Return);
        QCOMPARE(dialogs.ajudas, QStringList{QString()});
        QCOMPARE(principal->banco().connection().exec(QStringLiteral("SELECT \"PBloco\" FROM \"TipoQDV\"")).next(), true);
        d.close();
    }

    // "Remover" in the dialog: the list shows the rest, on the first one.
    // "Remover" in the dialog asks first: on "Sim" the list shows the rest,
    // on the first one; on "Não" (the default) nothing changes, and a
    // second click asks about the controller shown again.
    void removeButton_data()
    {
        QTest::addColumn<bool>("sim");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Sim") << true << QStringList{QStringLiteral("B")} << QStringLiteral("B");
        QTest::newRow("Não") << false << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringLiteral("A");
    }
    void removeButton()
    {
        QFETCH(bool, sim);
        QFETCH(QStringList, left);
        QFETCH(QString, shown);
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        {
            Database h;
            QVERIFY(h.open(QDir(o.rig.folder).filePath(Files::HistoryDb)));
            for (int n : {1, 1, 1, 2})
                QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (?, 0)"), {n}));
        }
        CadastroQDV *d = o.dialog.get();
        o.rig.dialogs.expectMessage(sim ? Dialogs::Answer::Yes : Dialogs::Answer::No,
                                    QStringLiteral("Remover o controlador \"A\" e suas 3 leituras? Esta operação não "
                                                   "pode ser desfeita."),
                                    QStringLiteral("Cadastro dos Controladores"));
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdRemover")), Qt::LeftButton);
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QTRY_VERIFY(d->isEnabled());
        QTRY_VERIFY(!o.registry->removendo());
        QVERIFY(o.rig.dialogs.done());
        QCOMPARE(o.rig.dialogs.shown().first().buttons, Dialogs::Buttons::YesNoDefaultNo);
        QStringList listed;
        for (int i = 0; i < lista->count(); ++i)
            listed << lista->item(i)->text();
        QCOMPARE(listed, left);
        QCOMPARE(lista->currentRow(), 0);
        QCOMPARE(child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"))->text(), shown);
        QCOMPARE(countReadings(o.rig.folder), sim ? 1 : 4);
        // The next click is a question about the controller now shown.
        o.rig.dialogs.expectMessage(Dialogs::Answer::No,
                                    QStringLiteral("Remover o controlador \"%1\" e suas %2 leituras?").arg(shown).arg(sim ? 1 : 3));
        QTest::mouseClick(child<QPushButton>(d, QStringLiteral("CmdRemover")), Qt::LeftButton);
        QTRY_VERIFY(!o.registry->removendo());
        QVERIFY(o.rig.dialogs.done());
        QCOMPARE(lista->count(), left.size());
    }

    // A paste is cut to the limit, its line breaks dropped.
    void paste()
    {
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        o.registry->Seleciona(1);
        auto *ident = child<QLineEdit>(d, QStringLiteral("TxtIdentificador"));
        ident->clear();
        // The order of the two steps shows in the result: dropping CR and LF first gives
        // 12345678901, cut to 12345678, while cutting first would keep 12, the break and 3456, so
        // just six digits.
        QApplication::clipboard()->setText(QStringLiteral("12\r\n345678901"));
        ident->setFocus();
        QTest::keyClick(ident, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ident->text(), QStringLiteral("12345678"));
    }

    // "Localização" is written when it loses the focus; the list shows it at once.
    void titleOnFocusLoss()
    {
        Open o(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        CadastroQDV *d = o.dialog.get();
        o.registry->Seleciona(2);
        auto *local = child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"));
        // The apostrophe would end an SQL text literal early if the title were put into the
        // statement unquoted. setText() does not emit editingFinished, so the next line does it in
        // place of a real loss of focus.
        local->setText(QStringLiteral("Nível d'água"));
        Q_EMIT local->editingFinished();
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QCOMPARE(lista->item(1)->text(), QStringLiteral("Nível d'água"));
        // Refreshing the list must not move the selection: row 1 counts from 0 and controller 2
        // from 1, so both still mean the same controller.
        QCOMPARE(lista->currentRow(), 1);
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = 2")).toString(),
                 QStringLiteral("Nível d'água"));
        QCOMPARE(o.registry->atual(), 2);
    }

    void scheduleFrames()
    {
        Open o(controllers({QStringLiteral("A")}));
        CadastroQDV *d = o.dialog.get();
        o.registry->Seleciona(1);
        auto *periodico = child<QGroupBox>(d, QStringLiteral("FramePeriodico"));
        auto *hora = child<QLineEdit>(d, QStringLiteral("TxtHora"));
        QVERIFY(periodico);
        // Stored Tipo 1: periodic.
        QVERIFY(periodico->isEnabled());
        QCOMPARE(hora->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
        child<QRadioButton>(d, QStringLiteral("OptTipo(2)"))->click();
        QVERIFY(!periodico->isEnabled());
        QVERIFY(child<QGroupBox>(d, QStringLiteral("FrameDefinido"))->isEnabled());
        QVERIFY(hora->palette().color(QPalette::Base) != QColor(0xC0, 0xC0, 0xC0));
        // Unticking the last weekday: no automatic reading.
        const QStringList dias{QStringLiteral("Dom"), QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
                               QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sab")};
        // A click toggles a box, so this loop clears the whole week only because the seven start
        // out ticked. The seventh click leaves no day, and the dialog itself falls back to
        // OptTipo(0).
        for (const QString &dia : dias)
            child<QCheckBox>(d, QStringLiteral("Chk") + dia)->click();
        QVERIFY(child<QRadioButton>(d, QStringLiteral("OptTipo(0)"))->isChecked());
        QVERIFY(!child<QCheckBox>(d, QStringLiteral("ChkDom"))->isEnabled());
        QVERIFY(!child<QGroupBox>(d, QStringLiteral("FrameDefinido"))->isEnabled());
        d->close();
        QVERIFY(!d->isVisible());
        QCOMPARE(o.rig.stored(QStringLiteral("SELECT \"Tipo\" || \"Dom\" || \"Sab\" FROM \"Varredura\"")).toString(),
                 QStringLiteral("000"));
    }

    // Opening on a page not related to a controller: the fields wait for a pick.
    void editingDisabledUntilPicked()
    {
        Open o(controllers({QStringLiteral("A")}) +
               QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\") VALUES ('P', 1);\n"));
        CadastroQDV *d = o.dialog.get();
        auto *local = child<QLineEdit>(d, QStringLiteral("TxtLocalizacao"));
        QCOMPARE(local->text(), QStringLiteral("A"));
        QVERIFY(!local->isEnabled());
        auto *lista = child<QListWidget>(d, QStringLiteral("LstControladores"));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(0)).center());
        QVERIFY(local->isEnabled());
        QVERIFY(child<QWidget>(d, QStringLiteral("TxtDescricao"))->isEnabled());
    }

    // The program ends with the registry open: it goes with its part.
    void partGoesWithRegistryOpen()
    {
        // The stored Cas must agree with the access flags, since a mismatch brings up the password
        // window (see the guard rows), and no Windows object is set here to answer it.
        RegistryRig rig(controllers({QStringLiteral("A")}) +
                        QStringLiteral("UPDATE \"Geral\" SET \"Cas\" = %1;\n").arg(UserAccess::Cas({})));
        Comunicacao com(*rig.principal, std::make_unique<FakeSerialPort>(rig.clock));
        UserAccess access(*rig.principal);
        auto part = std::make_unique<Editors>(*rig.principal, com, access);
        auto task = part->CadastrarControladores();
        QTRY_VERIFY(shownRegistry());
        // The task is still pending at this point, for the registry is open. Destroying the part
        // must take the window with it, and the check that follows does not wait for that.
        part.reset();
        QVERIFY(!shownRegistry());
        QVERIFY(rig.dialogs.done());
    }

    // The guard of "C&adastrar Controladores".
    void guard_data()
    {
        // flag is the access flag stored in acesso4, casMatches says whether the stored Cas agrees
        // with the flags, typing is what the operator enters, and opens and asked are the expected
        // results. An empty typing means Esc if the window comes up.
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("casMatches");
        QTest::addColumn<QStringList>("typing");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("asked");
        QTest::newRow("flag off") << false << true << QStringList() << true << 0;
        QTest::newRow("flag on, refused") << true << true << QStringList() << false << 1;
        QTest::newRow("flag on, granted") << true << true << QStringList{QStringLiteral("ana"), QStringLiteral("x1")} << true << 1;
        // The flag is off, yet the password is asked for: a Cas that disagrees with the flags has
        // the same effect as the flag itself.
        QTest::newRow("Cas mismatch asks") << false << false << QStringList{QStringLiteral("ana"), QStringLiteral("x1")} << true << 1;
    }
    void guard()
    {
        QFETCH(bool, flag);
        QFETCH(bool, casMatches);
        QFETCH(QStringList, typing);
        QFETCH(bool, opens);
        QFETCH(int, asked);
        const int cas = UserAccess::Cas({false, false, false, flag, false}) + (casMatches ? 0 : 1);
        // Modo 1 makes the controller a modem one for the link check further down. Each arg() call
        // binds to the literal just before it, so the two uses of %1 do not meet.
        RegistryRig rig(controllers({QStringLiteral("A")}) +
                        QStringLiteral("UPDATE \"VarSettings\" SET \"Modo\" = 1;\n") +
                        QStringLiteral("UPDATE \"Geral\" SET \"acesso4\" = %1, \"Cas\" = %2;\n").arg(flag ? 1 : 0).arg(cas) +
                        QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"ResetAvisos\") VALUES ('ana', '%1', 1);\n")
                            .arg(PasswordHash::CodificaSenha(QStringLiteral("x1"))));
        Comunicacao com(*rig.principal, std::make_unique<FakeSerialPort>(rig.clock));
        UserAccess access(*rig.principal);
        PasswordWindows windows;
        access.setWindows(&windows);
        if (!typing.isEmpty())
            windows.typing.push_back(typing);
        Editors part(*rig.principal, com, access);
        auto task = part.CadastrarControladores();
        if (opens) {
            QTRY_VERIFY(shownRegistry());
            // Showing a modem controller leaves the link's modem flag alone.
            QVERIFY(!com.link().ModemEmUso);
            shownRegistry()->close();
        }
        // The task ends in both cases, after a refusal as well as after the window has closed. The
        // wait lets the coroutine finish before part and the objects it uses are destroyed.
        QTRY_VERIFY(task.isReady());
        QVERIFY(!shownRegistry());
        QCOMPARE(windows.shown, asked);
        QVERIFY(rig.dialogs.done());
    }
};

QTEST_MAIN(TestCadastroQdv)
#include "tst_cadastroqdv.moc"
