/*
 * Runs the main window, Form1, on offscreen screens and checks its menu, status bar, size, loading
 * and closing. Time comes from a VirtualClock and answers to messages from ScriptedDialogs, so
 * nothing waits for a person. Each test gets an empty temporary folder as the current directory,
 * and tests that need a station create it there before CarregaPrincipal() loads it. The program
 * has its own main(), because the screens must be described before QApplication exists.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened gives a marker text, so that it never compares equal to a file that
// is there but empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The menu bar as the operator sees it: "menu|entry" or "menu|submenu|entry".
QStringList menuPaths(const QMenuBar *bar)
{
    QStringList out;
    // A std::function, because the lambda has to call itself for submenus. Each entry is added
    // before the entries below it, the order in which MenuRows is written. Separators are left
    // out.
    std::function<void(const QMenu *, const QString &)> walk = [&](const QMenu *menu, const QString &prefix) {
        for (const QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QString path = prefix + QLatin1Char('|') + a->text();
            out << path;
            if (a->menu())
                walk(a->menu(), path);
        }
    };
    for (const QAction *a : bar->actions()) {
        out << a->text();
        if (a->menu())
            walk(a->menu(), a->text());
    }
    return out;
}

// Goes down one menu level for each part of the path and matches captions exactly, ampersand
// included. Returns null as soon as a part is not found; an entry without a submenu leaves an
// empty level, so a longer path through it fails as well.
QAction *actionAt(const QMenuBar *bar, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('|'));
    QList<QAction *> level = bar->actions();
    QAction *found = nullptr;
    for (const QString &p : parts) {
        found = nullptr;
        for (QAction *a : level)
            if (a->text() == p)
                found = a;
        if (!found)
            return nullptr;
        level = found->menu() ? found->menu()->actions() : QList<QAction *>();
    }
    return found;
}

// Every entry of the menu bar, in menu order: its path, shortcut and
// whether it works in this version.
const struct MenuRow
{
    // Captions as they stand in the menu, joined by bars and held as UTF-8. A submenu has a row
    // for itself as well as rows for its entries.
    const char *path;
    // The shortcut in Qt's portable text form, empty where the entry has none.
    const char *key;
    bool enabled;
} MenuRows[] = {
        {"&Arquivo", "", true},
        {"&Arquivo|&Acertar Relógio do QDV", "", false},
        {"&Arquivo|&Enviar Comandos ao QDV", "", false},
        {"&Arquivo|E&nviar Comandos Especiais", "", false},
        {"&Arquivo|&Gravar em Arquivo Texto", "", false},
        {"&Arquivo|&Imprimir", "", false},
        {"&Arquivo|&Imprimir|Imprime &Variáveis e Parâmetros", "", false},
        {"&Arquivo|&Imprimir|Imprime a &Tela", "", false},
        {"&Arquivo|&Configurar Impressora", "", false},
        {"&Arquivo|&Sair", "", true},
        {"&Editar", "", true},
        {"&Editar|&Selecionar Tela", "F5", false},
        {"&Editar|&Avançar uma Página", "F12", false},
        {"&Editar|&Retroceder uma Página", "F11", false},
        {"&Editar|&Editar Históricos de Leitura", "", false},
        {"&Editar|&Atualizar Tempos de Varredura", "", false},
        {"E&xibir", "", true},
        {"E&xibir|&Terminal", "F3", false},
        {"E&xibir|&Gráficos de Histórico", "F4", false},
        {"E&xibir|&Ocorrência de Falhas", "", false},
        {"E&xibir|&Restaurar Avisos", "", false},
        {"E&xibir|&Cancelar Senha", "F7", false},
        {"E&xibir|&Dados de Histórico", "", false},
        {"E&xibir|&Dados de Histórico|&Eliminar Dados Históricos", "", false},
        {"E&xibir|&Dados de Histórico|&Visualizar Dados Eliminados", "", false},
        {"E&xibir|&Dados de Histórico|&Voltar ao Histórico Atual", "", false},
        {"E&xibir|Desconectar &Modem", "F6", false},
        {"&Configurações", "", true},
        {"&Configurações|&Cadastrar Usuários", "", false},
        {"&Configurações|C&adastrar Controladores", "", false},
        {"&Configurações|&Editar Objetos da Página", "", false},
        {"&Configurações|Adicionar &Comando", "Ctrl+N", false},
        {"&Configurações|Adicionar &Animação", "Ctrl+A", false},
        {"&Configurações|Adicionar &Etiquetas", "Ctrl+E", false},
        {"&Configurações|Adicionar &Página", "Ctrl+W", false},
        {"&Configurações|&Remover Página", "", false},
        {"&Informações", "", true},
        {"&Informações|Sobre o &Programa", "", true},
        {"&Informações|Sobre o &QDV", "F2", false},
};

// A modem line whose release takes 500 ms on the test's clock. A test sets portadora to have a
// call up and reads down to see that the release ran to its end.
class FakeLinha final : public LinhaEncerramento
{
public:
    explicit FakeLinha(Clock &clock) : m_clock(clock) {}
    bool portadora = false;
    bool down = false;

    bool ComandoModemPendente() const override { return false; }
    void EnviaRetorno() override {}
    bool Portadora() const override { return portadora; }
    // Both flags change after the wait, so the line counts as up for the full 500 ms. The
    // coroutine writes to this object when it resumes, so the object must outlive the wait.
    QCoro::Task<> DesligaLinha() override
    {
        co_await m_clock.wait(500);
        portadora = false;
        down = true;
    }

private:
    Clock &m_clock;
};

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &n) const { return m_dir->filePath(n); }

    // Creates the station files in the current test's folder. As a helper it cannot end the
    // calling test: a failure is reported, but the test goes on without a station.
    void newStation(bool demo = false)
    {
        QString error;
        QVERIFY2(Station::create(m_dir->path(), &error, demo), qPrintable(error));
    }

private Q_SLOTS:
    // Runs before each test and each data row, so no files carry over from one to the next. Form1
    // is given no folder, and the current directory is what points it at this one.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QDir::setCurrent(m_dir->path());
    }

    // Steps out of the folder before the next init() replaces and deletes it; some systems refuse
    // to remove a directory that is in use as the current one.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void menuBar_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("enabled");
        for (const auto &r : MenuRows)
            QTest::newRow(r.path) << QString::fromUtf8(r.path) << QString::fromLatin1(r.key) << r.enabled;
    }

    // Checks one row of MenuRows on a fresh window with nothing loaded. The lookup by caption at
    // the end relies on the last part of each path being unique in the whole table.
    void menuBar()
    {
        QFETCH(QString, path);
        QFETCH(QString, shortcut);
        QFETCH(bool, enabled);
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        QAction *a = actionAt(form.menuBar(), path);
        QVERIFY2(a, qPrintable(path));
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
        QCOMPARE(a->isEnabled(), enabled);
        QVERIFY(!a->objectName().isEmpty());
        // Found by its caption alone, as the other parts of the program find it.
        QCOMPARE(form.menuAction(path.section(QLatin1Char('|'), -1)), a);
    }

    void menuBarHasNothingElse()
    {
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        QStringList expected;
        for (const auto &r : MenuRows)
            expected << QString::fromUtf8(r.path);
        // Comparing the whole lists catches what the row-by-row test cannot: an entry too many, or
        // one in the wrong place.
        QCOMPARE(menuPaths(form.menuBar()), expected);
        // The lookup takes the caption with its ampersand, so the bare word must find nothing.
        QVERIFY(!form.menuAction(QStringLiteral("Sair")));
        // The two toggles.
        QVERIFY(form.menuAction(QStringLiteral("&Editar Históricos de Leitura"))->isCheckable());
        QVERIFY(form.menuAction(QStringLiteral("&Editar Objetos da Página"))->isCheckable());
    }

    void statusBarPanels()
    {
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        form.show();
        auto *bar = form.findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
        QVERIFY(bar);
        QCOMPARE(form.statusBar(), bar);
        // Limited to direct children, so labels nested deeper in the bar are not counted. The list
        // follows the order of the children, which the loop below uses to pair label i with panel
        // i.
        const QList<QLabel *> labels = bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        const QStringList keys = {"Tmp_Ref", "Tmp_Próximo", "ModoCfg",     "FStatusModem", "StatusModem", "FDesconectar",
                                  "StatusQDV", "FOcorrência", "Ocorrência", "FInfo",        "Info",        "Info2"};
        QStringList shownKeys;
        for (QLabel *l : labels)
            shownKeys << l->objectName();
        QCOMPARE(shownKeys, keys);
        // Left to right in that order.
        StatusPanels &panels = form.statusPanels();
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(labels[i]->toolTip(), panels.panels().at(i).tooltip);
            QCOMPARE(labels[i]->isVisibleTo(bar), panels.panels().at(i).visible);
        }
        QCOMPARE(labels[1]->toolTip(), QStringLiteral("Próxima leitura"));
        QCOMPARE(labels[5]->toolTip(), QStringLiteral("Clique para desconectar o modem"));
        // isVisibleTo() asks about the label's own state relative to the bar, and so does not
        // depend on the window being on screen.
        QVERIFY(!labels[2]->isVisibleTo(bar)); // ModoCfg: only in editing mode
        QVERIFY(!labels[11]->isVisibleTo(bar)); // Info2: instead of Info

        // The bar follows the panels' state.
        panels.setText(QStringLiteral("Ocorrência"), QStringLiteral("Poço 1: sem resposta"));
        panels.setVisible(QStringLiteral("Info"), false);
        panels.setVisible(QStringLiteral("Info2"), true);
        panels.setTooltip(QStringLiteral("Tmp_Próximo"), QStringLiteral("Não há nenhum controlador disponível"));
        QCOMPARE(labels[8]->text(), QStringLiteral("Poço 1: sem resposta"));
        QVERIFY(!labels[10]->isVisibleTo(bar));
        QVERIFY(labels[11]->isVisibleTo(bar));
        QCOMPARE(labels[1]->toolTip(), QStringLiteral("Não há nenhum controlador disponível"));
        // Positions follow the order.
        QApplication::processEvents();
        // Positions are compared after pending events were handled, since the layout takes up the
        // panel changes above only then.
        QVERIFY(labels[0]->x() < labels[1]->x());
        QVERIFY(labels[7]->x() < labels[8]->x());

        QSignalSpy clicks(&panels, &StatusPanels::clicked);
        // A click on the label must come out as a signal of StatusPanels that carries the panel's
        // key, so listeners need not know the widgets.
        QTest::mouseClick(labels[7], Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("FOcorrência"));
    }

    void sizeRule_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QRect>("geometry");
        // Centred means half of what is left over: (1024 - 804) / 2 = 110 across, and (768 - 547)
        // / 2 = 110.5 down, cut to 110.
        QTest::newRow("1024x768: normal, centred") << "Wide" << false << QRect(110, 110, 804, 547);
        // The x of 1024 is where this screen begins, directly to the right of the first; the
        // window fills it entirely.
        QTest::newRow("800x600: maximised") << "Small" << true << QRect(1024, 0, 800, 600);
    }

    void sizeRule()
    {
        QFETCH(QString, screen);
        QFETCH(bool, maximised);
        QFETCH(QRect, geometry);
        QScreen *s = screenNamed(screen);
        // Null when the platform was not started with the screens that main() describes.
        QVERIFY2(s, "the test runs on its own offscreen screens");
        newStation();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        // The window is put on its screen before loading and showing, so whichever step settles
        // the size already deals with the right one.
        form.setScreen(s);
        form.move(s->geometry().topLeft());
        form.CarregaPrincipal();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.isMaximized(), maximised);
        QCOMPARE(form.geometry(), geometry);
    }

    // Loads a demo station and compares what reaches the window and its Principal: title, failure
    // list, settings, timers and labels.
    void loadOnAStation()
    {
        newStation(true);
        // Written before the form loads, with the newer entry first and Windows line ends. Both
        // entries must appear in the same order and without their line ends.
        QFile log(path(Files::FailureLog));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("02/01/2024 as 10:00:05 - Poço 1: Falha B\r\n01/01/2024 as 09:00:00 - Poço 1: Falha A\r\n");
        log.close();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        form.CarregaPrincipal();
        form.show();
        Principal &p = form.principal();
        QCOMPARE(form.windowTitle(), QStringLiteral("Veltrix - TALEN-5"));
        QCOMPARE(readAll(path("Server/Rede.Cfg")), QByteArray("Veltrix\r\n"));
        QCOMPARE(p.ListOcorrencias.size(), 2);
        QCOMPARE(p.ListOcorrencias.first(), QStringLiteral("02/01/2024 as 10:00:05 - Poço 1: Falha B"));
        QCOMPARE(p.LabPag(), QStringLiteral("1"));
        QCOMPARE(p.IniModem, QStringLiteral("AT"));
        QCOMPARE(p.Tempoanim(), 500);
        QCOMPARE(p.UsuarioSessao, QStringLiteral("(Não definido)"));
        QCOMPARE(p.CmdEspAtual.recordCount(), 14);
        QVERIFY(p.Timer1->isRunning() && p.TmrCmdEsp->isRunning());
        // Eight pairs of labels, looked up by object names that carry the index in brackets, such
        // as LabVarRef(0).
        for (int i = 0; i < 8; ++i)
            for (const QString &name : {QStringLiteral("LabVarRef(%1)").arg(i), QStringLiteral("LabVarVal(%1)").arg(i)}) {
                auto *l = form.findChild<QLabel *>(name);
                QVERIFY2(l, qPrintable(name));
                QCOMPARE(l->font().family(), QStringLiteral("Arial"));
                QCOMPARE(l->font().pointSize(), 7);
            }
        auto *label4 = form.findChild<QLabel *>(QStringLiteral("Label4"));
        QVERIFY(label4);
        // The text is set on Principal and read from the window's label, which shows that the two
        // are connected.
        p.setLabel4(QStringLiteral("Lendo Poço 1"));
        QCOMPARE(label4->text(), QStringLiteral("Lendo Poço 1"));
        QVERIFY(dialogs.done());
    }

    void startsWithAnUnusableDatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("message");
        // SQLite takes a file of zero length as an empty database, so no message is expected here,
        // while the text file in the next row is no database and must be reported.
        QTest::newRow("empty VTRG.MDB") << QByteArray() << false;
        QTest::newRow("foreign VTRG.MDB") << QByteArray("Relatório de leituras\r\n").repeated(200) << true;
    }

    void startsWithAnUnusableDatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, message);
        QFile f(path(Files::ConfigDb));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        // The answer has to be scripted before the form loads, because the message comes up during
        // loading. The expected text is the file name, so the message must say which file is at
        // fault.
        if (message)
            dialogs.expectMessage(Dialogs::Answer::Ok, Files::ConfigDb);
        Form1 form(clock, dialogs);
        form.CarregaPrincipal();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Veltrix - TALEN-5"));
        QVERIFY(form.menuAction(QStringLiteral("&Sair"))->isEnabled());
        // Without a usable database the page set must still answer, as an empty one, so the window
        // can be shown and closed.
        QCOMPARE(form.principal().PaginaAtual.recordCount(), 0);
        QVERIFY(form.principal().LabPag().isEmpty());
        QVERIFY(dialogs.done());
        // Starting must leave the file as it was, byte for byte: a foreign file is not
        // overwritten, and an empty one does not gain any tables.
        QCOMPARE(readAll(path(Files::ConfigDb)), content);
        // It closes as always.
        QVERIFY(form.close());
        QVERIFY(form.isEncerrado());
    }

    // Closing waits for the line to be released before the window goes.
    void closingRunsTheUnloadStep_data()
    {
        QTest::addColumn<bool>("bySair");
        QTest::addColumn<bool>("callUp");
        QTest::newRow("&Sair, call up") << true << true;
        QTest::newRow("close box, call up") << false << true;
        QTest::newRow("&Sair, no call") << true << false;
        QTest::newRow("close box, no call") << false << false;
    }

    // Closes by the menu or the close box, with and without a call up. With a call, closing stays
    // pending until the line is released; without one, it is complete when the trigger or close()
    // returns, and the clock is never moved.
    void closingRunsTheUnloadStep()
    {
        QFETCH(bool, bySair);
        QFETCH(bool, callUp);
        newStation(true);
        VirtualClock clock;
        ScriptedDialogs dialogs;
        // Declared before the form and so destroyed after it, because the form's Principal keeps
        // using the line.
        FakeLinha linha(clock);
        linha.portadora = callUp;
        // A second top-level window, there to show that the end of the program closes the other
        // windows as well.
        QWidget other;
        other.show();
        Form1 form(clock, dialogs);
        form.principal().setLinha(&linha);
        form.CarregaPrincipal();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy closed(&form, &Form1::fechado);
        if (bySair)
            form.menuAction(QStringLiteral("&Sair"))->trigger();
        else
            form.close();
        // While the line is being released the window, the database and the signal must all be
        // unchanged. The repeated close() in the middle must not start a second release, which the
        // count of one below confirms.
        if (callUp) {
            QVERIFY(form.isVisible());
            QVERIFY(form.principal().banco().isOpen());
            QCOMPARE(closed.count(), 0);
            // Asking again while the line is released changes nothing.
            form.close();
            clock.advance(500);
            QVERIFY(linha.down);
        }
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form.isVisible());
        QVERIFY(!other.isVisible());
        QVERIFY(!form.principal().banco().isOpen());
        QVERIFY(!form.principal().ControladorAtual.isOpen());
        QVERIFY(!form.principal().PaginaAtual.isOpen());
        QVERIFY(!form.principal().Timer1->isRunning());
        QVERIFY(dialogs.done());
    }

    // Deletes the window while its closing still waits for the line. Moving the clock then resumes
    // the release, which must end normally without reaching back into the deleted window.
    void windowDestroyedWhileTheLineIsReleased()
    {
        newStation();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        FakeLinha linha(clock);
        linha.portadora = true;
        auto form = std::make_unique<Form1>(clock, dialogs);
        form->principal().setLinha(&linha);
        form->CarregaPrincipal();
        form->show();
        form->close();
        form.reset();
        // Passes the 500 ms that the release takes. The line and the clock are still alive here;
        // the form is not.
        clock.advance(1000);
        QVERIFY(linha.down);
    }

    void aboutTheProgram()
    {
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        // Scripted before the trigger, since the message is shown while the action runs; done()
        // then confirms that it really came up.
        dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Versão 1.25"));
        form.menuAction(QStringLiteral("Sobre o &Programa"))->trigger();
        QVERIFY(dialogs.done());
    }
};

// Two offscreen screens: one with room for the normal window size, one
// without.
int main(int argc, char **argv)
{
    // Declared first, so the folder with the screen description lasts until the application object
    // is gone.
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("screens.json"));
    {
        // The inner block closes the file, and so writes it out in full, before Qt reads it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The screens lie side by side, Small starting at x 1024 where Wide ends. At 96 dpi and a
        // ratio of 1 no scaling applies, and without frame margins the window geometry can be
        // compared exactly.
        f.write(R"({"screens":[)"
                R"({"name":"Wide","x":0,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
                R"({"name":"Small","x":1024,"y":0,"width":800,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})"
                R"(],"windowFrameMargins":false})");
    }
    // Must be set before the QApplication is made, because its constructor loads the platform
    // plugin and reads this variable.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(file));
    QApplication app(argc, argv);
    TestForm1 test;
    // qExec returns the number of failed tests, so the exit code is zero when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form1.moc"
