// The window "Avisos por E-mail e SMS" as an operator uses it: typing into
// its boxes, "Gravar" and "Enviar Teste".

#include "core/stationsettings.h"
#include "core/virtualclock.h"
#include "notify/forms/frmavisos.h"
#include "notify/notifier.h"
#include "support/smtpserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

class TestAvisosForms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_station;
    VirtualClock m_clock;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<FrmAvisos> m_dlg;

    template <typename T = QLineEdit>
    T *field(const QString &name)
    {
        T *w = m_dlg->findChild<T *>(name);
        if (!w)
            qWarning("no field %s", qPrintable(name));
        return w;
    }
    // The tab that holds a box is brought up first, as an operator would.
    void showTabOf(QWidget *w)
    {
        auto *tabs = field<QTabWidget>(QStringLiteral("Abas"));
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
    }
    void tick(const QString &name)
    {
        auto *c = field<QCheckBox>(name);
        QVERIFY(c);
        showTabOf(c);
        // On its box: a check box laid out wide does not take a click far right of its text.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
    }
    void type(const QString &name, const QString &text)
    {
        QLineEdit *e = field(name);
        QVERIFY(e);
        showTabOf(e);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        // Accented letters come as text, the way an input method gives them.
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(e, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void click(const QString &name)
    {
        auto *b = m_dlg->findChild<QAbstractButton *>(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void open()
    {
        m_dlg = std::make_unique<FrmAvisos>(*m_notifier, m_station);
        m_dlg->resize(720, 560);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    // The server and one recipient, typed.
    void fill(int port)
    {
        type(QStringLiteral("txtServidor"), QStringLiteral("127.0.0.1"));
        type(QStringLiteral("txtPorta"), QString::number(port));
        auto *seg = field<QComboBox>(QStringLiteral("cboSeguranca"));
        seg->setCurrentIndex(seg->findData(QStringLiteral("nenhuma")));
        type(QStringLiteral("txtRemetente"), QStringLiteral("estacao@agua.example.org"));
        click(QStringLiteral("cmdNovo"));
        type(QStringLiteral("txtNome"), QStringLiteral("Maria Operação"));
        type(QStringLiteral("txtEmail"), QStringLiteral("maria@agua.example.org"));
    }

private Q_SLOTS:
    void init()
    {
        m_station = m_dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(m_station));
        m_notifier = std::make_unique<Notifier>(m_clock, m_station);
        m_notifier->setStationName(QStringLiteral("Veltrix - TALEN-5"));
        // The controllers are on COM1.
        m_notifier->setControllerPorts([]() { return QList<int>{1}; });
    }
    void cleanup()
    {
        m_dlg.reset();
        m_notifier.reset();
    }

    // What is typed is what "Veltrix.ini" holds after "Gravar".
    void typedSettingsAreStored()
    {
        open();
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Avisos por E-mail e SMS"));
        fill(2525);
        type(QStringLiteral("txtUsuario"), QStringLiteral("estacao"));
        type(QStringLiteral("txtSenha"), QStringLiteral("Segredo#1"));
        QCOMPARE(field(QStringLiteral("txtSenha"))->echoMode(), QLineEdit::Password);
        type(QStringLiteral("txtCelular"), QStringLiteral("+55 11 99999-0000"));
        type(QStringLiteral("txtControladores"), QStringLiteral("Poço 1; Poço 2"));
        tick(QStringLiteral("chkEvento_comunicacao"));
        tick(QStringLiteral("chkSempre"));
        type(QStringLiteral("txtSeg"), QStringLiteral("18:00-08:00"));
        type(QStringLiteral("txtSab"), QStringLiteral("00:00-23:59"));
        type(QStringLiteral("txtMinutosSemLeitura"), QStringLiteral("45"));
        type(QStringLiteral("txtSmsPorta"), QStringLiteral("COM3"));
        type(QStringLiteral("txtPin"), QStringLiteral("1234"));
        tick(QStringLiteral("chkFeriado"));
        click(QStringLiteral("cmdGravar"));
        QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
        QVERIFY2(m_dlg->mensagem().isEmpty(), qPrintable(m_dlg->mensagem()));

        StationSettings ini(m_station);
        QCOMPARE(ini.text(QStringLiteral("Email"), QStringLiteral("Servidor")), QStringLiteral("127.0.0.1"));
        QCOMPARE(ini.number(QStringLiteral("Email"), QStringLiteral("Porta"), 0), 2525);
        QCOMPARE(ini.text(QStringLiteral("Email"), QStringLiteral("Seguranca")), QStringLiteral("nenhuma"));
        QCOMPARE(ini.text(QStringLiteral("Email"), QStringLiteral("Senha")), QStringLiteral("Segredo#1"));
        QCOMPARE(ini.number(QStringLiteral("Avisos"), QStringLiteral("MinutosSemLeitura"), 0), 45);
        QVERIFY(ini.flag(QStringLiteral("Avisos"), QStringLiteral("FeriadoComoFimDeSemana"), false));
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Nome")), QStringLiteral("Maria Operação"));
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Eventos")), QStringLiteral("alarme,fim"));
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Controladores")), QStringLiteral("Poço 1;Poço 2"));
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Seg")), QStringLiteral("18:00-08:00"));
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Ter")), QString());
        QCOMPARE(ini.text(QStringLiteral("Destinatario1"), QStringLiteral("Sab")), QStringLiteral("00:00-23:59"));
        QCOMPARE(ini.text(QStringLiteral("Sms"), QStringLiteral("Porta")), QStringLiteral("COM3"));
        QCOMPARE(ini.text(QStringLiteral("Sms"), QStringLiteral("Pin")), QStringLiteral("1234"));
        QCOMPARE(QFile::permissions(ini.path()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // The engine follows what was stored.
        QCOMPARE(m_notifier->settings().destinatarios.size(), 1);

        // Opened again: the password box is empty, and left so keeps the password.
        open();
        QCOMPARE(field(QStringLiteral("txtSenha"))->text(), QString());
        QCOMPARE(field(QStringLiteral("txtServidor"))->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(field(QStringLiteral("txtSeg"))->text(), QStringLiteral("18:00-08:00"));
        type(QStringLiteral("txtUsuario"), QStringLiteral("outro"));
        click(QStringLiteral("cmdGravar"));
        QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
        StationSettings again(m_station);
        QCOMPARE(again.text(QStringLiteral("Email"), QStringLiteral("Usuario")), QStringLiteral("outro"));
        QCOMPARE(again.text(QStringLiteral("Email"), QStringLiteral("Senha")), QStringLiteral("Segredo#1"));
        QCOMPARE(again.text(QStringLiteral("Sms"), QStringLiteral("Pin")), QStringLiteral("1234"));
    }

    // A port left at the usual one follows the security; a port typed stays.
    void portFollowsSecurity()
    {
        open();
        auto *seg = field<QComboBox>(QStringLiteral("cboSeguranca"));
        QCOMPARE(field(QStringLiteral("txtPorta"))->text(), QStringLiteral("587"));
        seg->setCurrentIndex(seg->findData(QStringLiteral("tls")));
        QCOMPARE(field(QStringLiteral("txtPorta"))->text(), QStringLiteral("465"));
        type(QStringLiteral("txtPorta"), QStringLiteral("2525"));
        seg->setCurrentIndex(seg->findData(QStringLiteral("nenhuma")));
        QCOMPARE(field(QStringLiteral("txtPorta"))->text(), QStringLiteral("2525"));
    }

    // A wrong field is refused with a message that names it; nothing is written.
    void wrongFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("e-mail") << "txtEmail" << "maria@" << "Destinatário 1, E-mail: \"maria@\"";
        QTest::newRow("celular") << "txtCelular" << "9999-ab" << "Destinatário 1, Celular: \"9999-ab\"";
        QTest::newRow("faixa") << "txtQua" << "8h-18h" << "Destinatário 1, Quarta: \"8h-18h\"";
        QTest::newRow("hora 24") << "txtDom" << "20:00-24:00" << "Destinatário 1, Domingo: \"20:00-24:00\"";
        QTest::newRow("remetente") << "txtRemetente" << "estacao" << "Remetente: \"estacao\"";
        QTest::newRow("servidor") << "txtServidor" << "smtp example" << "Servidor SMTP: \"smtp example\"";
        QTest::newRow("nome") << "txtNome" << "" << "Destinatário 1, Nome:";
        QTest::newRow("porta do modem") << "txtSmsPorta" << "ttyUSB0" << "Porta do modem: \"ttyUSB0\"";
        QTest::newRow("pin") << "txtPin" << "12" << "PIN do SIM:";
        QTest::newRow("porta dos controladores") << "txtSmsPorta" << "COM1" << "Porta do modem: COM1 é a porta dos controladores.";
    }
    void wrongFieldsAreRefused()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        open();
        fill(25);
        if (box == QLatin1String("txtQua") || box == QLatin1String("txtDom"))
            tick(QStringLiteral("chkSempre"));
        type(box, text);
        click(QStringLiteral("cmdGravar"));
        QVERIFY2(m_dlg->mensagem().startsWith(message), qPrintable(m_dlg->mensagem()));
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(QApplication::focusWidget(), field(box));
        QVERIFY(!QFile::exists(StationSettings(m_station).path()));
    }

    // "Enviar Teste" sends one mail to the chosen recipient and shows the
    // outcome, also when the server is not there.
    void sendTest()
    {
        SmtpTestServer smtp;
        QString error;
        QVERIFY2(smtp.start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        open();
        fill(smtp.port());
        click(QStringLiteral("cmdNovo"));
        type(QStringLiteral("txtNome"), QStringLiteral("José"));
        type(QStringLiteral("txtEmail"), QStringLiteral("jose@agua.example.org"));
        auto *para = field<QComboBox>(QStringLiteral("cboDestinoTeste"));
        QCOMPARE(para->count(), 2);
        para->setCurrentIndex(para->findText(QStringLiteral("José")));
        click(QStringLiteral("cmdEnviarTeste"));
        auto *resultado = field<QLabel>(QStringLiteral("lblResultadoTeste"));
        QTRY_COMPARE_WITH_TIMEOUT(resultado->text(), QStringLiteral("Mensagem de teste enviada."), 15000);
        QVERIFY(smtp.waitForMessages(1));
        QCOMPARE(smtp.messages().first().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("TESTE: Veltrix - TALEN-5"));
        QCOMPARE(smtp.messages().first().value(QStringLiteral("to")).toArray().first().toString(),
                 QStringLiteral("jose@agua.example.org"));
        // Nothing was stored by the test.
        QVERIFY(!QFile::exists(StationSettings(m_station).path()));

        smtp.stop();
        click(QStringLiteral("cmdEnviarTeste"));
        QTRY_VERIFY_WITH_TIMEOUT(resultado->text().startsWith(QStringLiteral("Não enviada: ")), 15000);
        QCOMPARE(smtp.messages().size(), 1);
        // A picture of each tab, for a look at the window.
        auto *tabs = field<QTabWidget>(QStringLiteral("Abas"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            m_dlg->grab().save(QDir(QStringLiteral(VTX_BUILD_DIR)).filePath(QStringLiteral("frmavisos-%1.png").arg(i)));
        }
    }
};

QTEST_MAIN(TestAvisosForms)
#include "tst_avisos_forms.moc"
