#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/frmocorrencias.h"
#include "screen/forms/ocorrencias.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NoSound final : public AlarmSound
{
public:
    // Reports failure with a fixed reason, so no test plays a sound. The reason is written without
    // a null check, so the caller has to pass a valid pointer.
    bool play(const QString &, QString *why) override
    {
        *why = QStringLiteral("teste");
        return false;
    }
};

// Gives the first visible occurrence window, or null when there is none, so tests can both wait
// for it and check that it is absent.
FrmOcorrencias *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<FrmOcorrencias *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

class TestOccurrencesForms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<Comunicacao> m_com;
    std::unique_ptr<UserAccess> m_access;
    std::unique_ptr<Ocorrencias> m_part;

    // Releases the old objects before building, because the later ones take references to the
    // earlier ones. The counter gives each call its own folder (st1, st2 and so on), so no rows
    // carry over between tests.
    void open(const QString &sql)
    {
        m_part.reset();
        m_access.reset();
        m_com.reset();
        m_principal.reset();
        static int n = 0;
        const QString folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(folder, sql));
        m_principal = openPrincipal(m_clock, m_dialogs, folder);
        m_com = std::make_unique<Comunicacao>(*m_principal, std::make_unique<FakeSerialPort>(m_clock));
        m_access = std::make_unique<UserAccess>(*m_principal);
        m_part = std::make_unique<Ocorrencias>(*m_principal, *m_com, *m_access, std::make_unique<NoSound>());
    }

private Q_SLOTS:
    // Qt Test runs this after each test. The dialog check comes last, so the script is checked
    // once the objects are gone.
    void cleanup()
    {
        m_part.reset();
        m_access.reset();
        m_com.reset();
        m_principal.reset();
        QVERIFY(m_dialogs.done());
    }

    void withoutAPageTheWindowDoesNotOpen()
    {
        open({});
        m_dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador"));
        auto task = m_part->AbreOcorrencias();
        QVERIFY(task.isReady());
        QVERIFY(!shownWindow());
    }

    void windowShowsTheNewestRowsAndClosesOnce()
    {
        const QString longa = QStringLiteral("02/01/2027 as 10:00:05 - Reservatório Central --> Nível do "
                                             "reservatório: Nível alto 95 % [Reconhecida por operador em "
                                             "02/01/2027 as 10:07:00]");
        QString sql = QStringLiteral("INSERT INTO \"Pagina\" (\"NoPag\", \"descr\") VALUES (1, 'Página');\n");
        for (int i = 1; i <= 13; ++i)
            sql += QStringLiteral("INSERT INTO \"Alerta\" (\"Ocorrência\", \"Cor\") VALUES ('%1', %2);\n")
                       .arg(i == 12 ? longa : QStringLiteral("linha %1").arg(i))
                       .arg(i == 13 ? 1 : 5);
        open(sql);
        m_part->log().AtivaAlarme();
        auto task = m_part->AbreOcorrencias();
        FrmOcorrencias *w = nullptr;
        QTRY_VERIFY((w = shownWindow()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Histórico de Ocorrências"));
        QVERIFY(!m_principal->SomAlarme);
        auto *scroll = w->findChild<QScrollBar *>(QStringLiteral("VScroll1"));
        QCOMPARE(scroll->maximum(), 2);
        QCOMPARE(scroll->value(), 2);
        auto *first = w->findChild<QPushButton *>(QStringLiteral("CmdComando(0)"));
        auto *last = w->findChild<QLabel *>(QStringLiteral("Label1(11)"));
        QCOMPARE(first->text(), QStringLiteral("2"));
        QCOMPARE(last->text(), QStringLiteral("linha 13"));
        // A line longer than the window is cut there, and reads whole as the tooltip.
        auto *penultima = w->findChild<QLabel *>(QStringLiteral("Label1(10)"));
        QVERIFY(penultima->fontMetrics().horizontalAdvance(penultima->text()) > penultima->contentsRect().width());
        QCOMPARE(penultima->toolTip(), longa);
        QCOMPARE(last->toolTip(), QStringLiteral("linha 13"));
        QCOMPARE(last->palette().color(QPalette::Window), QColor(255, 0, 0));
        QCOMPARE(last->palette().color(QPalette::WindowText), QColor(Qt::white));
        // A click on the text line selects the alarm row.
        QTest::mouseClick(last, Qt::LeftButton);
        QCOMPARE(last->palette().color(QPalette::Window), QColor(192, 192, 192));
        scroll->setValue(1);
        QCOMPARE(first->text(), QStringLiteral("1"));
        // Esc runs the closing steps: the selected alarm goes back to 1 and the alarm stays.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(task.isReady());
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT Cor FROM Alerta WHERE rowid = 13")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY(!m_principal->SSCommand1[3].visible);
    }

    void commandEventsComeThroughTheCycleHook()
    {
        open({});
        QVERIFY(bool(m_com->ganchos().RegistraEvento));
        // Calling the hook directly needs no serial traffic. The stored text is searched with
        // contains, so anything around this part is left unchecked.
        m_com->ganchos().RegistraEvento(QStringLiteral("Bomba 1 desligada"), QStringLiteral("Poço 1"));
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT Ocorrência FROM Alerta")) && q.next());
        QVERIFY(q.value(0).toString().contains(QStringLiteral("[Poço 1] Ocorrência: Bomba 1 desligada.")));
    }
};

QTEST_MAIN(TestOccurrencesForms)
#include "tst_occurrences_forms.moc"
