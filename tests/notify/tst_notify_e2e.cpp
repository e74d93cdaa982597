// The whole program on the demo station with the controllers simulated:
// the reservoir's level crosses its high alarm row and the mail arrives;
// it goes back and the end of the alarm arrives. The settings window opens
// only for a user holding right 5.

#include "app/station/programa.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/stationsettings.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "notify/forms/avisos.h"
#include "notify/forms/frmavisos.h"
#include "notify/notifier.h"
#include "support/scripteddialogs.h"
#include "support/showndialog.h"
#include "support/simulatoroutput.h"
#include "support/smtpserver.h"
#include "support/wholeprogram.h"
#include "users/forms/frmsenha.h"
#include "users/password.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>


class TestNotifyE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WholeProgram> m_p;
    SmtpTestServer m_smtp;

    Ciclo &ciclo() { return m_p->programa().comunicacao().ciclo(); }
    void readPage()
    {
        ciclo().CmdLeQDV_Click();
        QVERIFY(QTest::qWaitFor([&] { return !ciclo().Label7.isEmpty(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return ciclo().Label7.isEmpty(); }, 60000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_smtp.start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        m_p = std::make_unique<WholeProgram>();
        QVERIFY2(m_p->makeStation(&error), qPrintable(error));
        const QString station = m_p->station();
        StationSettings ini(station);
        QVERIFY(ini.replaceSection(QStringLiteral("Email"), {{QStringLiteral("Servidor"), QStringLiteral("127.0.0.1")},
                                                              {QStringLiteral("Porta"), m_smtp.port()},
                                                              {QStringLiteral("Seguranca"), QStringLiteral("nenhuma")},
                                                              {QStringLiteral("Remetente"), QStringLiteral("estacao@agua.example.org")}}));
        QVERIFY(ini.replaceSection(QStringLiteral("Destinatario1"), {{QStringLiteral("Nome"), QStringLiteral("Plantão")},
                                                                      {QStringLiteral("Email"), QStringLiteral("plantao@agua.example.org")},
                                                                      {QStringLiteral("Eventos"), QStringLiteral("alarme,fim")}}));
        // Two users: Ana may edit the users (right 5), Bia may not.
        Database db;
        QVERIFY(db.open(QDir(station).filePath(Files::ConfigDb)));
        const QString insert = QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", "
                                              "\"EnviarCmd\", \"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") "
                                              "VALUES (?, ?, 1, 1, 1, 1, ?, 1)");
        QVERIFY(db.exec(insert, {QStringLiteral("Ana"), PasswordHash::CodificaSenha(QStringLiteral("Segredo1")), 1}));
        QVERIFY(db.exec(insert, {QStringLiteral("Bia"), PasswordHash::CodificaSenha(QStringLiteral("Segredo2")), 0}));
        db.close();
        QVERIFY(m_p->startSimulator());
        QVERIFY(m_p->start());
    }
    void cleanupTestCase() { m_p.reset(); }

    void alarmAndItsEnd()
    {
        QAction *next = m_p->window().menuAction(QStringLiteral("&Avançar uma Página"));
        QVERIFY(next);
        next->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_p->window().principal().PaginaAtual.text(QStringLiteral("descr")) == QStringLiteral("Reservatório Central"); },
            5000));
        QVERIFY(sendSimulatorControl(m_p->simulator(), QStringLiteral("set C var 1 fixed 91")));
        readPage();
        QVERIFY(m_smtp.waitForMessages(1, 30000));
        const QJsonObject alarme = m_smtp.messages().first();
        const QString assunto = alarme.value(QStringLiteral("subject")).toString();
        QVERIFY2(assunto.startsWith(QStringLiteral("ALARME: Reservatório Central - ")) &&
                     assunto.contains(QStringLiteral("Nível: ALTO (91")),
                 qPrintable(assunto));
        QVERIFY(alarme.value(QStringLiteral("body")).toString().contains(QStringLiteral("Estação: ") + m_p->window().windowTitle()));

        QVERIFY(sendSimulatorControl(m_p->simulator(), QStringLiteral("set C var 1 fixed 60")));
        readPage();
        QVERIFY(m_smtp.waitForMessages(2, 30000));
        const QString fim = m_smtp.messages().at(1).value(QStringLiteral("subject")).toString();
        QVERIFY2(fim.startsWith(QStringLiteral("FIM DE ALARME: Reservatório Central - ")) &&
                     fim.contains(QStringLiteral("Nível: NORMAL (60")),
                 qPrintable(fim));
        QVERIFY(QTest::qWaitFor([&] { return m_p->programa().avisos().notifier().idle(); }, 10000));
        QVERIFY(m_p->programa().avisos().notifier().logLines().first().endsWith(QStringLiteral(" - enviado")));
    }

    // The entry asks for a password: a user without right 5 is refused,
    // one with it gets the window.
    void windowNeedsRight5()
    {
        QAction *entry = m_p->window().menuAction(Avisos::Entrada);
        QVERIFY(entry && entry->isEnabled());
        QCOMPARE(entry->objectName(), QStringLiteral("mnuAvisos"));
        const auto login = [&](const QString &user, const QString &password) {
            entry->trigger();
            FrmSenha *senha = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (senha = shownDialog<FrmSenha>()) != nullptr; }, 5000));
            auto *box = senha->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
            QTest::keyClicks(box, user);
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, password);
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY(QTest::qWaitFor([&] { return !shownDialog<FrmSenha>(); }, 5000));
        };
        m_p->dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acesso Negado"));
        login(QStringLiteral("Bia"), QStringLiteral("Segredo2"));
        QTest::qWait(300);
        QVERIFY(!shownDialog<FrmAvisos>());
        QVERIFY(m_p->dialogs().done());
        login(QStringLiteral("Ana"), QStringLiteral("Segredo1"));
        FrmAvisos *dlg = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dlg = shownDialog<FrmAvisos>()) != nullptr; }, 5000));
        QCOMPARE(dlg->findChild<QLineEdit *>(QStringLiteral("txtServidor"))->text(), QStringLiteral("127.0.0.1"));
        dlg->reject();
    }
};

QTEST_MAIN(TestNotifyE2e)
#include "tst_notify_e2e.moc"
