#include "tools/forms/frmcomandos.h"
#include "tools/forms/frmrelogio.h"
#include "tools/forms/frmterminal.h"
#include "tools/forms/operatortools.h"
#include "tools/terminal.h"

#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/pagehooks.h"
#include "link/networkclient.h"
#include "link/seriallink.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/forms/usuarios.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <optional>

namespace {

// Pages: 1 bound to controller 1 (direct, COM1), 2 bound to controller 2
// (reached through the network, COM 4), 3 unbound.
const char *const Estacao =
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") VALUES (1, 'Poço 1', 'A', '1');\n"
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") VALUES (2, 'Rede', 'B', '1');\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (2, 4, 2, 0);\n";
// Kept apart from Estacao so that make(false) gives a station with controllers but no page. The
// two commands for controller 1 come along with the pages and fill the first two rows of the
// command window.
const char *const Paginas =
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"NoQDV\", \"Relacionar\") VALUES (1, 'P1', 1, 0);\n"
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"NoQDV\", \"Relacionar\") VALUES (2, 'P2', 2, 0);\n"
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"NoQDV\", \"Relacionar\") VALUES (3, 'P3', NULL, 1);\n"
    "INSERT INTO \"CmdGeral\" (\"NoQDV\", \"Descrição\", \"Comando\") VALUES (1, 'Liga', '1,2,3,4');\n"
    "INSERT INTO \"CmdGeral\" (\"NoQDV\", \"Descrição\", \"Comando\") VALUES (1, 'Desliga', '1,2,3,0');\n";

// Stands for a program running as a network client, in which case the terminal has to refuse to
// open.
struct Cliente final : NetworkClient
{
    bool ModoCliente() const override { return true; }
};

struct Rig
{
    QTemporaryDir tmp;
    QString dir;
    // The clock tests depend on this start. At 9:07:30 one minute more gives 9:08, and the day,
    // the hour and the minute have one digit, so a leading zero would show up.
    VirtualClock clock{QDateTime(QDate(2003, 8, 5), QTime(9, 7, 30))};
    ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    // Owned by com, which receives it in a unique_ptr; the pointer is valid only while com lives.
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<Usuarios> usuarios;
    std::unique_ptr<OperatorTools> tools;
    // Holds the opener's task beyond the call that started it, so fechado() can ask whether it has
    // finished.
    std::optional<QCoro::Task<>> opening;

    // Builds the windows in order of dependence: com and usuarios need the form's Principal, and
    // tools needs both of them. With pages it ends on page 1, which is bound to controller 1.
    bool make(bool pages = true, bool botaoComandos = false)
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        if (!makeStation(dir, QString::fromUtf8(Estacao) + (pages ? QString::fromUtf8(Paginas) : QString())))
            return false;
        // Form1 is not given the station folder, so the current directory has to point to it
        // before the form loads.
        QDir::setCurrent(dir);
        form = std::make_unique<Form1>(clock, dialogs);
        form->CarregaPrincipal();
        port = new FakeSerialPort(clock);
        com = std::make_unique<Comunicacao>(form->principal(), std::unique_ptr<SerialPort>(port));
        com->ligaJanela(*form);
        usuarios = std::make_unique<Usuarios>(form->principal());
        usuarios->ligaJanela(*form);
        usuarios->acessos().gravaFlags({false, false, false, false, false});
        tools = std::make_unique<OperatorTools>(form->principal(), *com, usuarios->acessos());
        // The button has to exist under this name before tools is tied to the form, which is when
        // its click gets connected.
        if (botaoComandos)
            (new QPushButton(form.get()))->setObjectName(QStringLiteral("SSCommand1(0)"));
        tools->ligaJanela(*form);
        // Stops the periodic work, so a request put into List1 stays there to be counted. A test
        // that needs the cycle starts Timer1 again itself.
        form->principal().Timer1->stop();
        form->principal().Timer2->stop();
        if (pages)
            pagina(1);
        return true;
    }
    // Closes a window left open by a failed check, then takes the objects down in reverse order of
    // construction, because tools refers to usuarios and com, and those to the form. The current
    // directory moves away last, so that the temporary folder is not in use when it is removed.
    ~Rig()
    {
        // tools is still null when make() failed early.
        if (QDialog *d = tools ? tools->janelaAberta() : nullptr)
            d->done(0);
        tools.reset();
        usuarios.reset();
        com.reset();
        form.reset();
        QDir::setCurrent(QDir::tempPath());
    }
    Principal &principal() { return form->principal(); }
    // Shows page n as the page display does: the page list and
    // ControladorAtual on its controller.
    void pagina(int n)
    {
        Principal &p = principal();
        p.PaginaAtual.findFirst([n](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == n; });
        const int qdv = p.PaginaAtual.integer(QStringLiteral("NoQDV"));
        // When no controller has the page's number, the list goes to its first record, so
        // ControladorAtual does not stay on a failed search.
        if (!p.ControladorAtual.findFirst([qdv](const RecordSet &r) { return r.integer(QStringLiteral("QDV.NoQDV")) == qdv; }))
            p.ControladorAtual.moveFirst();
    }
    // Null when no window is open and also when the open one is of another type, so one check
    // covers both.
    template <typename T>
    T *janela() const
    {
        return qobject_cast<T *>(tools->janelaAberta());
    }
    // Runs the opener up to its first wait and then lets the pending events show the window.
    // Nothing here moves the virtual clock, so an opener that waits on it remains unfinished.
    void abre(QCoro::Task<> (OperatorTools::*opener)())
    {
        opening.emplace(((*tools).*opener)());
        QCoreApplication::processEvents();
    }
    // Needs both the end of the opener and the absence of a window. When the window came from a
    // menu or a button, no task is held here and the window alone decides.
    bool fechado() const { return (!opening || opening->isReady()) && !tools->janelaAberta(); }
};

} // namespace

class TestToolsForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Month names and long dates come from the default locale, so it is fixed to keep the expected
    // texts independent of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    // ---- Terminal: opening ----

    void terminalOpening_data()
    {
        QTest::addColumn<QString>("situacao");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("busy"); // the Info panel says why
        QTest::newRow("free") << "" << "" << true << false;
        QTest::newRow("queued") << "queued" << "" << false << true;
        QTest::newRow("running") << "running" << "" << false << true;
        QTest::newRow("running, progress shown") << "progresso" << "" << false << true;
        QTest::newRow("line busy") << "linha" << "" << false << true;
        QTest::newRow("modem panel") << "modem" << "" << false << true;
        QTest::newRow("carrier, panel hidden") << "portadora" << "" << false << true;
        QTest::newRow("no page") << "sem pagina" << "Acrescente uma página relacionada a um controlador\r\n"
                                                    "cadastrado antes de executar este comando." << false << false;
        QTest::newRow("unbound") << "nao vinculada" << "Acrescente uma página relacionada a um controlador" << false
                                 << false;
        QTest::newRow("COM 4") << "com4" << "Esta função só é permitida com a configuração da\r\n"
                                            "serial em modo \"Local\" ou \"Modem\" e não via rede!" << false << false;
        QTest::newRow("network client") << "cliente" << "e não via rede!" << false << false;
        QTest::newRow("port refused") << "recusada" << "" << false << false;
    }
    void terminalOpening()
    {
        QFETCH(QString, situacao);
        QFETCH(QString, message);
        QFETCH(bool, opens);
        QFETCH(bool, busy);
        Rig r;
        QVERIFY(r.make(situacao != QLatin1String("sem pagina")));
        Ciclo &ciclo = r.com->ciclo();
        SerialLink &link = r.com->link();
        Cliente cliente;
        if (situacao == QLatin1String("queued"))
            ciclo.List1 << QStringLiteral("0,0,1,20,,,,,,,,,,,,");
        else if (situacao == QLatin1String("running"))
            ciclo.Label7 = QStringLiteral("0,0,1,20,,,,,,,,,,,,");
        else if (situacao == QLatin1String("progresso")) {
            ciclo.Label7 = QStringLiteral("0,0,1,20,,,,,,,,,,,,");
            ciclo.MostraInfo2(QStringLiteral("Verificados: 1"));
        }
        else if (situacao == QLatin1String("linha"))
            link.LinhaOcupada = true;
        else if (situacao == QLatin1String("modem"))
            r.principal().panels().setVisible(QStringLiteral("FStatusModem"), true);
        else if (situacao == QLatin1String("portadora"))
            link.Portadora = true;
        else if (situacao == QLatin1String("nao vinculada"))
            r.pagina(3);
        else if (situacao == QLatin1String("com4"))
            r.pagina(2);
        else if (situacao == QLatin1String("cliente"))
            r.tools->setRede(&cliente);
        else if (situacao == QLatin1String("recusada")) {
            r.port->setOpenError(2);
            r.dialogs.expectMessage(Dialogs::Answer::Ok);
        }
        if (!message.isEmpty())
            r.dialogs.expectMessage(Dialogs::Answer::Ok, message, QStringLiteral("Veltrix"));
        const int opensBefore = r.port->openCount();
        r.abre(&OperatorTools::abreTerminal);
        QVERIFY(r.dialogs.done());
        StatusPanels &panels = r.principal().panels();
        const QString info = panels.isVisible(QStringLiteral("Info")) ? panels.text(QStringLiteral("Info"))
                                                                      : panels.text(QStringLiteral("Info2"));
        QCOMPARE(info == QStringLiteral("Aguarde o fim da comunicação em andamento."), busy);
        auto *t = r.janela<FrmTerminal>();
        QCOMPARE(t != nullptr, opens);
        QCOMPARE(link.ModoTerminal, opens);
        if (!opens) {
            QVERIFY(r.fechado());
            QCOMPARE(r.port->openCount(), opensBefore);
            return;
        }
        QVERIFY(t->isVisible());
        QCOMPARE(t->windowTitle(), QStringLiteral("Terminal"));
        QCOMPARE(t->size(), QSize(634, 454));
        QCOMPARE(r.port->openCount(), opensBefore + 1);
        link.LabCOM = QStringLiteral("1");
        t->reject();
        QTRY_VERIFY(r.fechado());
        QVERIFY(!link.ModoTerminal);
        QVERIFY(link.LabCOM.isEmpty());
    }

    // A modem controller's port takes a second to set up ("ate" and its
    // wait); a request the cycle starts meanwhile keeps the line, and no
    // window opens.
    void requestStartedWhileOpeningKeepsTheLine()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.principal().banco().exec(QStringLiteral("UPDATE \"VarSettings\" SET \"Modo\" = 1 WHERE \"NoQDV\" = 1")));
        QVERIFY(r.principal().banco().exec(QStringLiteral("UPDATE \"QDV\" SET \"Fone\" = '5555' WHERE \"NoQDV\" = 1")));
        // The record set has to read the tables again to see the two updates. The page is then
        // chosen anew to put it back on controller 1.
        QVERIFY(r.principal().ControladorAtual.reopen());
        r.pagina(1);
        r.abre(&OperatorTools::abreTerminal);
        QVERIFY(!r.fechado());
        // The line was free when the opener first looked, so this request is noticed only because
        // the opener looks again after the port's setup.
        r.com->ciclo().Label7 = QStringLiteral("0,0,1,20,,,,,,,,,,,,");
        r.clock.advance(1500);
        QTRY_VERIFY(r.fechado());
        QVERIFY(!r.janela<FrmTerminal>());
        QVERIFY(!r.com->link().ModoTerminal);
    }

    // A script's MOSTRAR(TERMINAL) waits for the request under way to end
    // (at most a minute) instead of failing.
    void terminalFromAScriptWaitsForTheLine_data()
    {
        QTest::addColumn<bool>("freed"); // the request ends within the minute
        QTest::newRow("line free after 20 s") << true;
        QTest::newRow("line busy for over a minute") << false;
    }
    void terminalFromAScriptWaitsForTheLine()
    {
        QFETCH(bool, freed);
        Rig r;
        QVERIFY(r.make());
        std::map<QString, std::function<QCoro::Task<>()>> abridores;
        r.tools->registraMostrar([&abridores](const QString &name, std::function<QCoro::Task<>()> opener) {
            abridores[name] = std::move(opener);
        });
        Ciclo &ciclo = r.com->ciclo();
        ciclo.Label7 = QStringLiteral("0,0,1,20,,,,,,,,,,,,");
        QCoro::Task<> t = abridores.at(QStringLiteral("TERMINAL"))();
        r.clock.advance(freed ? 20000 : 59000);
        QVERIFY(!r.janela<FrmTerminal>());
        QVERIFY(!t.isReady());
        if (freed) {
            ciclo.Label7.clear();
            r.clock.advance(1000);
            QTRY_VERIFY(r.janela<FrmTerminal>());
            QVERIFY(!t.isReady());
            r.janela<FrmTerminal>()->reject();
        } else {
            r.clock.advance(2000);
            QTRY_VERIFY(t.isReady());
            QVERIFY(!r.janela<FrmTerminal>());
            QCOMPARE(r.principal().panels().text(QStringLiteral("Info")),
                     QStringLiteral("Aguarde o fim da comunicação em andamento."));
        }
        QTRY_VERIFY(t.isReady());
    }

    // The opener started by the menu is not held in the rig, so the test waits on the window
    // itself.
    void terminalFromTheMenu()
    {
        Rig r;
        QVERIFY(r.make());
        QAction *a = r.form->menuAction(QStringLiteral("&Terminal"));
        QVERIFY(a);
        QVERIFY(a->isEnabled());
        QCOMPARE(a->shortcut(), QKeySequence(Qt::Key_F3));
        a->trigger();
        QTRY_VERIFY(r.janela<FrmTerminal>());
        r.janela<FrmTerminal>()->reject();
        QTRY_VERIFY(!r.tools->janelaAberta());
    }

    // ---- Terminal: the window ----

    void toolbarTooltips()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreTerminal);
        auto *t = r.janela<FrmTerminal>();
        QVERIFY(t);
        const QStringList keys = {"Limpa", "Grava", "Imprime", "LeVar", "LePar", "LeHist", "Relatório"};
        const QStringList tips = {"Limpa o texto",  "Grava como arquivo texto", "Imprime o texto", "Lê as variáveis",
                                  "Lê os parâmetros", "Lê Histórico",            "Lê o relatório"};
        for (int i = 0; i < keys.size(); ++i) {
            auto *a = t->findChild<QAction *>(keys.at(i));
            QVERIFY2(a, qPrintable(keys.at(i)));
            QCOMPARE(a->toolTip(), tips.at(i));
        }
        // The boxes start with the values of a freshly loaded terminal: kind 0, block 2 and that
        // block's 128 elements, the first one chosen.
        auto *tipo = t->findChild<QComboBox *>(QStringLiteral("CboTipo"));
        auto *bloco = t->findChild<QComboBox *>(QStringLiteral("CboBloco"));
        auto *elemento = t->findChild<QComboBox *>(QStringLiteral("CboElemento"));
        QCOMPARE(tipo->currentText(), QStringLiteral("Leitura"));
        QCOMPARE(bloco->currentText(), QStringLiteral("Variáveis de Ajuste"));
        QCOMPARE(elemento->count(), 128);
        QCOMPARE(elemento->currentText(), QStringLiteral("1"));
        QCOMPARE(t->texto()->font().family(), QStringLiteral("Courier"));
    }

    // At the window's size every toolbar button and every box of the
    // composer shows, whatever command kind is chosen.
    void everyControlShowsAtTheWindowSize()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreTerminal);
        auto *t = r.janela<FrmTerminal>();
        QVERIFY(t);
        QVERIFY(QTest::qWaitForWindowExposed(t));
        QCOMPARE(t->size(), QSize(634, 454));
        auto *barra = t->findChild<QToolBar *>(QStringLiteral("Toolbar1"));
        QVERIFY(barra);
        auto *tipo = t->findChild<QComboBox *>(QStringLiteral("CboTipo"));
        for (int kind : {0, 1}) {
            tipo->setCurrentIndex(kind);
            Q_EMIT tipo->activated(kind);
            QApplication::processEvents();
            for (QAction *a : barra->actions()) {
                QWidget *b = barra->widgetForAction(a);
                QVERIFY2(b && b->isVisible(), qPrintable(a->objectName()));
                QVERIFY2(barra->rect().contains(QRect(b->pos(), b->size())), qPrintable(a->objectName()));
                QCOMPARE(b->accessibleName().isEmpty() ? a->text() : b->accessibleName(), a->objectName());
            }
            for (const char *name : {"CboTipo", "CboBloco", "CboElemento", "TxtValor", "CmdEnviar"}) {
                auto *w = t->findChild<QWidget *>(QString::fromLatin1(name));
                if (!w->isVisible())
                    continue;
                QVERIFY2(w->width() >= w->minimumSizeHint().width() && w->width() >= 40, name);
                QVERIFY2(t->rect().contains(QRect(w->mapTo(t, QPoint(0, 0)), w->size())), name);
            }
        }
        QVERIFY(t->findChild<QWidget *>(QStringLiteral("TxtValor"))->isVisible());
    }

    // Two keys pressed together: both characters go out, in typing order,
    // and the text area shows them; Esc closes and is not sent.
    void overlappingKeysAndEsc()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreTerminal);
        auto *t = r.janela<FrmTerminal>();
        QVERIFY(t);
        r.port->clearWrites();
        QPlainTextEdit *text = t->texto();
        // Both keys go down before either comes up. Sending has to follow the presses, because
        // code that handled one key until its release would lose or delay the second.
        QTest::keyPress(text, Qt::Key_A, Qt::NoModifier);
        QTest::keyPress(text, Qt::Key_B, Qt::NoModifier);
        QTest::keyRelease(text, Qt::Key_A, Qt::NoModifier);
        QTest::keyRelease(text, Qt::Key_B, Qt::NoModifier);
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(r.port->written(), QByteArray("ab\r"));
        // The fake port answers nothing here, so the typed text on display comes from the terminal
        // itself and not from an echo.
        QCOMPARE(text->toPlainText(), QStringLiteral("ab\n"));
        Q_EMIT r.com->link().textoTerminal(QStringLiteral("ok\r\n\x04"));
        QCOMPARE(text->toPlainText(), QStringLiteral("ab\nok\n␄"));
        QTest::keyClick(text, Qt::Key_Escape);
        QTRY_VERIFY(r.fechado());
        // The same bytes as before: Esc sent neither its own character nor a closing line.
        QCOMPARE(r.port->written(), QByteArray("ab\r"));
        QVERIFY(!r.com->link().ModoTerminal);
    }

    // Enter in the value box sends the composed command; Up moves to the
    // kind box and selects the kind above.
    void valueBoxKeys()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreTerminal);
        auto *t = r.janela<FrmTerminal>();
        QVERIFY(t);
        auto *tipo = t->findChild<QComboBox *>(QStringLiteral("CboTipo"));
        auto *valor = t->findChild<QLineEdit *>(QStringLiteral("TxtValor"));
        tipo->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the test emits it to make the window react.
        Q_EMIT tipo->activated(1);
        // isHidden tells whether the box itself was hidden, whatever the state of the window
        // around it.
        QVERIFY(!valor->isHidden());
        auto *elemento = t->findChild<QComboBox *>(QStringLiteral("CboElemento"));
        elemento->setCurrentText(QStringLiteral("15"));
        valor->setText(QStringLiteral("30"));
        r.port->clearWrites();
        QTest::keyClick(valor, Qt::Key_Return);
        QTRY_VERIFY(r.com->link().LinhaOcupada);
        r.clock.advanceUntil([&] { return !r.tools->terminal()->ocupado(); }, 60000);
        // The command is the last thing written, which also shows that sending from the box is not
        // closed with "atq0".
        QVERIFY(r.port->written().endsWith("1,2,15,30\r"));
        // Keyboard focus needs an active window, so it is activated before the box takes the
        // focus.
        t->activateWindow();
        valor->setFocus();
        // The kind goes from 1 to 0, "Leitura", which takes no value, so the box that had the
        // focus disappears.
        QTest::keyClick(valor, Qt::Key_Up);
        QCOMPARE(tipo->currentIndex(), 0);
        QVERIFY(valor->isHidden());
        tipo->setCurrentIndex(5);
        Q_EMIT tipo->activated(5);
        QVERIFY(t->findChild<QComboBox *>(QStringLiteral("CboBloco"))->isHidden());
        QVERIFY(!valor->isHidden());
    }

    // Closing while an action runs waits for its end; the toolbar is inert
    // meanwhile; the line is left clear.
    void closeMidAction()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreTerminal);
        auto *t = r.janela<FrmTerminal>();
        QVERIFY(t);
        r.port->setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r")
                p.deliver("\r\n1/2/3/\r\n", 100);
        });
        r.port->clearWrites();
        t->findChild<QAction *>(QStringLiteral("LeVar"))->trigger();
        r.clock.advance(1000);
        QVERIFY(r.tools->terminal()->ocupado());
        QVERIFY(!t->findChild<QToolBar *>()->isEnabled());
        QVERIFY(!t->findChild<QPushButton *>(QStringLiteral("CmdEnviar"))->isEnabled());
        // The request to close is remembered, not carried out: window and terminal mode stay while
        // the action still uses the line.
        t->reject();
        QVERIFY(t->isVisible());
        QVERIFY(r.com->link().ModoTerminal);
        // No second reject follows; the window has to close by itself once the clock has carried
        // the action to its end.
        r.clock.advanceUntil([&] { return r.fechado(); }, 60000);
        QTRY_VERIFY(r.fechado());
        QVERIFY(!r.com->link().ModoTerminal);
        QVERIFY(!r.com->link().LinhaOcupada);
        // The closing line of the frame still goes out, so the action ran to its end and was not
        // cut off.
        QVERIFY(r.port->written().endsWith("atq0\r"));
    }

    // While the terminal is open a queued reading waits; after it, the
    // cycle opens the port again with its own controller's settings (here
    // controller 3, on the same port at 2400 bit/s).
    void queuedReadWaitsAndThenOpensItsOwnSettings()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.principal().banco().execScript(QStringLiteral(
            "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") VALUES (3, 'Lento', 'C', '1');\n"
            "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (3, 0, 1, 0);\n")));
        // The new controller becomes visible only after the record set is read again, and the page
        // is then chosen anew to return to controller 1.
        QVERIFY(r.principal().ControladorAtual.reopen());
        r.pagina(1);
        SerialLink &link = r.com->link();
        // Stands for a port the cycle already holds. The terminal still has to open it with the
        // settings of the controller shown.
        link.LabCOM = QStringLiteral("1");
        r.abre(&OperatorTools::abreTerminal);
        QVERIFY(r.janela<FrmTerminal>());
        QCOMPARE(r.port->baudRate(), 9600);
        const int opens = r.port->openCount();
        // The third field is the controller, here 3. Its COM value is the same as controller 1's,
        // so the port's number alone could not show that the settings differ.
        r.com->ciclo().EnfileiraPedido(QStringLiteral("0,0,3,20,,,,,,,,,,,,,,,,,,"), -1);
        // make() stopped this timer, and without it the request would stay in the list whatever
        // the terminal did.
        r.principal().Timer1->start(500);
        // Time for about six ticks of 500 ms, in none of which may the cycle take the request or
        // touch the port.
        r.clock.advance(3000);
        QCOMPARE(r.com->ciclo().List1.size(), 1);
        QCOMPARE(r.port->openCount(), opens);
        r.janela<FrmTerminal>()->reject();
        QTRY_VERIFY(r.fechado());
        r.clock.advanceUntil([&] { return r.port->openCount() > opens; }, 5000);
        QCOMPARE(r.port->openCount(), opens + 1);
        // The speed comes from the Velocidade column: 2 gave 9600 for controller 1, and 1 gives
        // 2400 for controller 3.
        QCOMPARE(r.port->baudRate(), 2400);
        QCOMPARE(link.LabCOM, QStringLiteral("1"));
    }

    // ---- Command list ----

    void commandsNeedABoundPage()
    {
        Rig r;
        QVERIFY(r.make());
        // Page 3 has no controller, and the refusal has to come before any window appears.
        r.pagina(3);
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador"));
        r.abre(&OperatorTools::abreComandos);
        QVERIFY(r.dialogs.done());
        QVERIFY(!r.tools->janelaAberta());
    }

    // "Sair", Esc and the close box: the window closes, the editing mode
    // ends and the page's controller is read.
    void commandsWindowLeaves_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Sair") << "sair";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close box") << "close";
    }
    void commandsWindowLeaves()
    {
        QFETCH(QString, how);
        Rig r;
        QVERIFY(r.make());
        // A page display that counts the ends of the editing mode.
        struct Pagina final : PageHooks
        {
            // Counts the calls, because leaving the editing mode twice would be as wrong as not
            // leaving it.
            int saiu = 0;
            void CarregaEtiquetas() override {}
            bool ModoEdicao() const override { return false; }
            void SaiModoEdicao() override { ++saiu; }
            void AtualizaItens(int, int, const QString &) override {}
            void AtualizaAnimacoes(int) override {}
            void AbreItensPagina() override {}
            void MostraPainelVarPar() override {}
            void MostraDataLeitura(const QString &) override {}
        } pagina;
        r.com->setPagina(&pagina);
        const int &saiu = pagina.saiu;
        QAction *a = r.form->menuAction(QStringLiteral("&Enviar Comandos ao QDV"));
        QVERIFY(a && a->isEnabled());
        a->trigger();
        QTRY_VERIFY(r.janela<FrmComandos>());
        auto *w = r.janela<FrmComandos>();
        QCOMPARE(w->windowTitle(), QStringLiteral("Comandos"));
        auto *abas = w->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QCOMPARE(abas->tabText(0), QStringLiteral("  Comandos  "));
        QCOMPARE(abas->tabText(1), QStringLiteral("Configurações"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("Liga"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1(0)"))->palette().color(QPalette::Window),
                 QColor(0xFF, 0xE0, 0xC0));
        // Rows are indexed from 0 but labelled from 1. Controller 1 has two commands, so
        // Command1(1) is the last usable button and Command1(2) is disabled.
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("Command1(1)"))->text(), QStringLiteral("2"));
        QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("Command1(2)"))->isEnabled());
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1(0)"))->toolTip(), QStringLiteral("1,2,3,4"));
        if (how == QLatin1String("sair"))
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdSair")), Qt::LeftButton);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
        QTRY_VERIFY(r.fechado());
        QCOMPARE(saiu, 1);
        // Exactly one request, whichever way the window was closed. It remains in the list because
        // the timers are stopped.
        QCOMPARE(r.com->ciclo().List1.size(), 1);
        QCOMPARE(CampoCsv(r.com->ciclo().List1.first(), 4), QStringLiteral("20"));
        // The page display is local to this test and is destroyed before the rig, so com has to
        // let go of it first.
        r.com->setPagina(nullptr);
    }

    void commandsFromTheButtonAndByName()
    {
        Rig r;
        QVERIFY(r.make(true, true));
        r.form->findChild<QPushButton *>(QStringLiteral("SSCommand1(0)"))->click();
        QTRY_VERIFY(r.janela<FrmComandos>());
        r.janela<FrmComandos>()->reject();
        QTRY_VERIFY(r.fechado());
        // Closing the command window queued a reading, which would otherwise still be waiting when
        // the terminal is opened below.
        r.com->ciclo().List1.clear();

        QMap<QString, std::function<QCoro::Task<>()>> nomes;
        r.tools->registraMostrar([&](const QString &n, std::function<QCoro::Task<>()> f) { nomes.insert(n, f); });
        // QMap sorts its keys, and "O" comes before "Ó", so the name without the accent is first.
        // The clock window can be reached under both spellings.
        QCOMPARE(nomes.keys(), QStringList({"ACERTAR_RELOGIO_QDV", "ACERTAR_RELÓGIO_QDV", "COMANDOS", "TERMINAL"}));
        const struct
        {
            const char *name;
            const QMetaObject *window;
        } casos[] = {{"TERMINAL", &FrmTerminal::staticMetaObject},
                     {"COMANDOS", &FrmComandos::staticMetaObject},
                     {"ACERTAR_RELÓGIO_QDV", &FrmRelogio::staticMetaObject}};
        for (const auto &c : casos) {
            // A waiting request keeps the terminal from opening, so each round starts with an
            // empty list, whatever the window before it queued.
            r.com->ciclo().List1.clear();
            r.opening.emplace(nomes.value(QString::fromUtf8(c.name))());
            QTRY_VERIFY(r.tools->janelaAberta());
            // Comparing the meta-objects asks for the exact class.
            QCOMPARE(r.tools->janelaAberta()->metaObject(), c.window);
            r.tools->janelaAberta()->reject();
            QTRY_VERIFY(r.fechado());
        }
    }

    void commandsWindowSendsARow()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreComandos);
        auto *w = r.janela<FrmComandos>();
        QVERIFY(w);
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("Command1(1)")), Qt::LeftButton);
        QCOMPARE(r.com->ciclo().List1.size(), 1);
        // Field 6 carries the whole command of the second row, "Desliga". It contains commas
        // itself, so splitting the request at commas would not return it.
        QCOMPARE(CampoCsv(r.com->ciclo().List1.first(), 6), QStringLiteral("1,2,3,0"));
        w->reject();
        QTRY_VERIFY(r.fechado());
    }

    // The configuration tab: the boxes hold their limits also on paste;
    // Insert starts an addition, Delete removes the selected entry.
    void commandsConfigurationTab()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreComandos);
        auto *w = r.janela<FrmComandos>();
        QVERIFY(w);
        auto *abas = w->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        auto *desc = w->findChild<QLineEdit *>(QStringLiteral("TxtDescricao"));
        auto *cmd = w->findChild<QLineEdit *>(QStringLiteral("TxtComando"));
        auto *oco = w->findChild<QLineEdit *>(QStringLiteral("TxtOcorrencia"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("LstComandos"));
        auto *botao = w->findChild<QPushButton *>(QStringLiteral("CmdAdicionar"));
        // The boxes are disabled while the first tab is in front and become usable when the second
        // one is chosen.
        QVERIFY(!desc->isEnabled());
        abas->setCurrentIndex(1);
        QTRY_VERIFY(desc->isEnabled());
        QCOMPARE(list->count(), 2);
        QCOMPARE(botao->text(), QStringLiteral("Adicionar"));

        list->setFocus();
        // Starting an addition empties the boxes and turns the button into "Atualizar"; the entry
        // is not added until that button is pressed.
        QTest::keyClick(list, Qt::Key_Insert);
        QCOMPARE(botao->text(), QStringLiteral("Atualizar"));
        QVERIFY(desc->text().isEmpty());
        QGuiApplication::clipboard()->setText(QString(60, QLatin1Char('d')));
        desc->setFocus();
        QTest::keySequence(desc, QKeySequence::Paste);
        QCOMPARE(desc->text().size(), 50);
        // These are 23 characters, of which the box keeps 20. Pasting is tried because it brings
        // the text in one piece, not key by key.
        QGuiApplication::clipboard()->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11"));
        cmd->setFocus();
        QTest::keySequence(cmd, QKeySequence::Paste);
        QCOMPARE(cmd->text().size(), 20);
        QTest::keyClicks(oco, QString(55, QLatin1Char('o')));
        QCOMPARE(oco->text().size(), 50);
        // Removes the shortened text, so that the entry added below holds a complete command.
        cmd->clear();
        QTest::keyClicks(cmd, QStringLiteral("1,2,3,7"));
        QTest::mouseClick(botao, Qt::LeftButton);
        // The new entry goes to the end and is selected, and the button returns to "Adicionar".
        // The first tab follows at once: its third row, disabled until now, gets its number.
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(botao->text(), QStringLiteral("Adicionar"));
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("Command1(2)"))->text(), QStringLiteral("3"));

        // Selecting an entry loads it into the boxes; it is also the entry that Delete then
        // removes.
        list->setCurrentRow(0);
        QCOMPARE(desc->text(), QStringLiteral("Liga"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        // The entries after the removed one move up on both tabs, so "Desliga" takes the first row
        // in the list and among the buttons.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Desliga"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("Desliga"));
        w->reject();
        QTRY_VERIFY(r.fechado());
    }

    // A description and command typed with no entry selected, then
    // "Adicionar": they are the new command, stored as typed.
    void commandsTypedThenAdicionar_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<int>("lista");
        QTest::addColumn<QString>("botao");
        QTest::newRow("whole") << QStringLiteral("1,2,3,9") << 3 << QStringLiteral("Adicionar");
        // Without a command: the message, and the text stays for the fix.
        QTest::newRow("no command") << QString() << 2 << QStringLiteral("Atualizar");
    }
    void commandsTypedThenAdicionar()
    {
        QFETCH(QString, comando);
        QFETCH(int, lista);
        QFETCH(QString, botao);
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreComandos);
        auto *w = r.janela<FrmComandos>();
        QVERIFY(w);
        auto *abas = w->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        auto *desc = w->findChild<QLineEdit *>(QStringLiteral("TxtDescricao"));
        auto *cmd = w->findChild<QLineEdit *>(QStringLiteral("TxtComando"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("LstComandos"));
        auto *adicionar = w->findChild<QPushButton *>(QStringLiteral("CmdAdicionar"));
        abas->setCurrentIndex(1);
        QTRY_VERIFY(desc->isEnabled());
        QCOMPARE(list->currentRow(), -1);
        QTest::keyClicks(desc, QStringLiteral("Nova"));
        QTest::keyClicks(cmd, comando);
        if (comando.isEmpty())
            r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Tipo de comando ou descrição inválido!"));
        QTest::mouseClick(adicionar, Qt::LeftButton);
        QVERIFY(r.dialogs.done());
        QCOMPARE(list->count(), lista);
        QCOMPARE(adicionar->text(), botao);
        QCOMPARE(desc->text(), QStringLiteral("Nova"));
        QCOMPARE(cmd->text(), comando);
        if (!comando.isEmpty()) {
            QCOMPARE(list->item(2)->text(), QStringLiteral("Nova"));
            QCOMPARE(w->findChild<QLabel *>(QStringLiteral("Label1(2)"))->text(), QStringLiteral("Nova"));
        }
        w->reject();
        QTRY_VERIFY(r.fechado());
    }

    // ---- Clock setting ----

    void clockNeedsABoundPage_data()
    {
        // Page 0 means that no page is chosen after make(); with pages present, make() would
        // otherwise leave page 1 in place.
        QTest::addColumn<bool>("pages");
        QTest::addColumn<int>("page");
        QTest::newRow("no page") << false << 0;
        QTest::newRow("unbound") << true << 3;
    }
    void clockNeedsABoundPage()
    {
        QFETCH(bool, pages);
        QFETCH(int, page);
        Rig r;
        QVERIFY(r.make(pages));
        if (page)
            r.pagina(page);
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador"));
        r.abre(&OperatorTools::abreRelogio);
        QVERIFY(r.dialogs.done());
        QVERIFY(!r.tools->janelaAberta());
    }

    void clockWindowQueuesTheSetting()
    {
        Rig r;
        QVERIFY(r.make());
        QAction *a = r.form->menuAction(QStringLiteral("&Acertar Relógio do QDV"));
        QVERIFY(a && a->isEnabled());
        a->trigger();
        QTRY_VERIFY(r.janela<FrmRelogio>());
        auto *w = r.janela<FrmRelogio>();
        QCOMPARE(w->objectName(), QStringLiteral("FrmRelógio"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Acertar Relógio"));
        auto *dia = w->findChild<QComboBox *>(QStringLiteral("CboDia"));
        auto *mes = w->findChild<QComboBox *>(QStringLiteral("CboMes"));
        auto *ano = w->findChild<QLineEdit *>(QStringLiteral("TxtAno"));
        auto *horas = w->findChild<QLineEdit *>(QStringLiteral("TxtHoras"));
        auto *minutos = w->findChild<QLineEdit *>(QStringLiteral("TxtMinutos"));
        auto *previa = w->findChild<QLabel *>(QStringLiteral("LabData"));
        // The proposal is the clock's own time, 5 August 2003, 9:07, written without leading
        // zeros. The day list has 31 entries because August has 31 days.
        QCOMPARE(dia->currentText(), QStringLiteral("5"));
        QCOMPARE(mes->currentText(), QStringLiteral("Agosto"));
        QCOMPARE(ano->text(), QStringLiteral("2003"));
        QCOMPARE(horas->text(), QStringLiteral("9"));
        QCOMPARE(minutos->text(), QStringLiteral("7"));
        QCOMPARE(previa->text(), QLocale().toString(QDate(2003, 8, 5), QLocale::LongFormat));
        QCOMPARE(dia->count(), 31);

        // 31, then "Abril": 31 stays and the preview empties; 30 is valid.
        dia->lineEdit()->clear();
        QTest::keyClicks(dia->lineEdit(), QStringLiteral("31"));
        // The month list counts from 0, so index 3 is April. activated is emitted by hand, as
        // setCurrentIndex alone does not signal a choice by the user.
        mes->setCurrentIndex(3);
        Q_EMIT mes->activated(3);
        // The list shrinks to April's 30 days but the typed day is kept, not lowered to 30, so the
        // operator sees which part of the date is wrong.
        QCOMPARE(dia->currentText(), QStringLiteral("31"));
        QCOMPARE(dia->count(), 30);
        QVERIFY(previa->text().isEmpty());
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Data inválida!     "));
        // With an invalid date the button shows the message and leaves the window open, so the
        // entry can be corrected.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QVERIFY(w->isVisible());
        dia->lineEdit()->clear();
        QTest::keyClicks(dia->lineEdit(), QStringLiteral("30"));
        QCOMPARE(previa->text(), QLocale().toString(QDate(2003, 4, 30), QLocale::LongFormat));

        // The arrow keys step the hours, at most 23.
        horas->setText(QStringLiteral("22"));
        // setText does not emit textEdited, so it is emitted by hand to make the value count as
        // typed.
        Q_EMIT horas->textEdited(horas->text());
        // The first press goes from 22 to 23 and the second stays there; the hours do not wrap
        // round to 0.
        QTest::keyClick(horas, Qt::Key_Up);
        QTest::keyClick(horas, Qt::Key_Up);
        QCOMPARE(horas->text(), QStringLiteral("23"));
        QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("UpDownMinutosDown")), Qt::LeftButton);
        QCOMPARE(minutos->text(), QStringLiteral("6"));
        minutos->clear();
        QTest::keyClicks(minutos, QStringLiteral("07"));

        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QTRY_VERIFY(r.fechado());
        QVERIFY(r.dialogs.done());
        // The request names controller 1 and carries the edited date and time: day and month
        // without leading zeros, the minutes as two digits and the seconds as 00. The refused
        // attempt with 31 April queued nothing.
        QCOMPARE(r.com->ciclo().List1,
                 QStringList{QStringLiteral("0,,1,20,Acerta_Relogio,30/4/2003 23:07:00,,,,,,,,,,,,,")});
    }

    // Untouched, the proposal follows the clock.
    void clockProposalFollowsTheClock()
    {
        Rig r;
        QVERIFY(r.make());
        r.abre(&OperatorTools::abreRelogio);
        auto *w = r.janela<FrmRelogio>();
        QVERIFY(w);
        // From 9:07:30 one minute leads to 9:08:30, so the minutes box has to change from 7 to 8
        // without being touched.
        r.clock.advance(60000);
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtMinutos"))->text(), QStringLiteral("8"));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdCancelar")), Qt::LeftButton);
        QTRY_VERIFY(r.fechado());
        // Cancelling leaves no request behind, unlike the command window, which queues a reading
        // when it closes.
        QVERIFY(r.com->ciclo().List1.isEmpty());
    }
};

// The windows are widgets, so this program needs the full application object and not just an event
// loop.
QTEST_MAIN(TestToolsForms)
#include "tst_tools_forms.moc"
