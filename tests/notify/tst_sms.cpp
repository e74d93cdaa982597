// SMS through a GSM modem: the simulator's GSM modem on a pseudo-terminal
// linked as the station's COM3. The bytes of a GSM 7-bit and of a UCS-2
// message, the cut to one message, the single PIN try, a silent modem.

#include "core/stationsettings.h"
#include "core/virtualclock.h"
#include "notify/notifier.h"
#include "notify/smsmodem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_station;
    QProcess m_sim;
    QStringList m_saida; // the simulator's report lines
    std::unique_ptr<VirtualClock> m_clock;

    bool startModem(const QString &pin)
    {
        QFile conf(QDir(m_station).filePath(QStringLiteral("gsm.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("[gsm]\nenabled=true\npin=" + pin.toLatin1() + "\n");
        conf.close();
        const QString com3 = QDir(m_station).filePath(QStringLiteral("COM3"));
        m_sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        m_sim.setArguments({QStringLiteral("--config"), conf.fileName(), QStringLiteral("--link"), com3,
                            QStringLiteral("--control"), QStringLiteral("-")});
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start();
        return m_sim.waitForStarted(5000) && QTest::qWaitFor([&] { return QFileInfo(com3).isSymLink(); }, 10000);
    }
    // Waits (handling events) for a report line of the simulator holding text.
    QString report(const QString &text, int ms = 15000)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&]() {
                while (m_sim.canReadLine()) {
                    const QString l = QString::fromUtf8(m_sim.readLine()).trimmed();
                    m_saida << l;
                    if (found.isEmpty() && l.contains(text))
                        found = l;
                }
                return !found.isEmpty();
            },
            ms);
        return found;
    }
    void settings(const QString &pin)
    {
        StationSettings ini(m_station);
        QVERIFY(ini.replaceSection(QStringLiteral("Sms"), {{QStringLiteral("Porta"), QStringLiteral("COM3")},
                                                           {QStringLiteral("Velocidade"), 115200},
                                                           {QStringLiteral("Pin"), pin}}));
        QVERIFY(ini.replaceSection(QStringLiteral("Destinatario1"),
                                   {{QStringLiteral("Nome"), QStringLiteral("Plantão")},
                                    {QStringLiteral("Celular"), QStringLiteral("+55 (11) 99999-0000")},
                                    {QStringLiteral("Eventos"), QStringLiteral("alarme")}}));
    }
    Notice notice(const QString &assunto)
    {
        Notice n;
        n.kind = NoticeKind::Alarme;
        n.item = assunto;
        n.assunto = assunto;
        n.quando = m_clock->now();
        return n;
    }
    static QString ucs2(const QString &text)
    {
        QString out;
        for (QChar c : text)
            out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_station = m_dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(m_station));
        m_clock = std::make_unique<VirtualClock>(QDateTime(QDate(2024, 1, 10), QTime(10, 0, 0)));
        m_saida.clear();
    }
    void cleanup()
    {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            if (!m_sim.waitForFinished(3000))
                m_sim.kill();
        }
    }

    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("sent");
        const QString a160(160, QLatin1Char('a'));
        const QString o70(70, QChar(0x00F3));
        QTest::newRow("160 GSM") << a160 << "GSM" << a160;
        QTest::newRow("161 GSM") << a160 + QLatin1Char('b') << "GSM" << QString(157, QLatin1Char('a')) + QStringLiteral("...");
        QTest::newRow("acentos do GSM") << QStringLiteral("é à Ç ü") << "GSM" << QStringLiteral("é à Ç ü");
        QTest::newRow("70 UCS-2") << o70 << "UCS2" << o70;
        QTest::newRow("71 UCS-2") << o70 + QLatin1Char('x') << "UCS2" << QString(67, QChar(0x00F3)) + QStringLiteral("...");
        QTest::newRow("@ vai em UCS-2") << QStringLiteral("a@b") << "UCS2" << QStringLiteral("a@b");
    }
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(QString, charset);
        QFETCH(QString, sent);
        const SmsText s = encodeSms(text, QStringLiteral("+55 11 9999"));
        QCOMPARE(QString::fromLatin1(s.charset), charset);
        QCOMPARE(s.text, sent);
        QCOMPARE(s.numero, charset == QLatin1String("GSM") ? QByteArray("+55119999") : QByteArray("002B00350035003100310039003900390039"));
    }

    // A text within the GSM alphabet goes as its codes; one with Portuguese
    // accents as UCS-2, number included, cut to 70 characters.
    void bytesSent()
    {
        QVERIFY(startModem(QString()));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        settings(QString());
        Notifier n(*m_clock, m_station);
        QVERIFY(n.active());
        n.dispatch(notice(QStringLiteral("ALARME: Poco 1 - Nivel: ALTO (4,21 m)")));
        const QString gsm = report(QStringLiteral("sms "));
        QCOMPARE(gsm, QStringLiteral("qdvsim: sms +5511999990000 GSM ") +
                          QString::fromLatin1(QByteArray("ALARME: Poco 1 - Nivel: ALTO (4,21 m)\n10/01/2024 10:00:00").toHex()));
        QVERIFY(QTest::qWaitFor([&] { return n.idle(); }, 10000));
        QVERIFY(n.logLines().first().endsWith(QStringLiteral(" - Plantão - sms - ALARME: Poco 1 - Nivel: ALTO (4,21 m) - enviado")));

        const QString assunto = QStringLiteral("ALARME: Reservatório Central - Nível: ALTO (4,21 m)");
        n.dispatch(notice(assunto));
        const QString ucs = report(QStringLiteral("sms 002B"));
        const QString texto = (assunto + QStringLiteral("\n10/01/2024 10:00:00")).left(67) + QStringLiteral("...");
        // The simulator reports the bytes in hex: here the UCS-2 hex digits themselves.
        QCOMPARE(ucs, QStringLiteral("qdvsim: sms ") + ucs2(QStringLiteral("+5511999990000")).toUpper() +
                          QStringLiteral(" UCS2 ") + QString::fromLatin1(ucs2(texto).toUpper().toLatin1().toHex()));
    }

    // A wrong PIN is tried once: the SIM refuses it and no later message
    // tries again; the failure goes to the Info panel once.
    void pinTriedOnce()
    {
        QVERIFY(startModem(QStringLiteral("1234")));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        settings(QStringLiteral("4321"));
        Notifier n(*m_clock, m_station);
        QSignalSpy avisos(&n, &Notifier::aviso);
        n.dispatch(notice(QStringLiteral("primeiro")));
        QCOMPARE(report(QStringLiteral("pin ")), QStringLiteral("qdvsim: pin 4321 recusado"));
        QVERIFY(QTest::qWaitFor([&] { return !n.logLines().isEmpty() && !n.busy(); }, 10000));
        QVERIFY2(n.logLines().first().contains(QStringLiteral("o SIM recusou o PIN")), qPrintable(n.logLines().first()));
        n.dispatch(notice(QStringLiteral("segundo")));
        m_clock->advance(31000);
        QVERIFY(QTest::qWaitFor([&] { return n.logLines().size() >= 3 && !n.busy(); }, 10000));
        QVERIFY(report(QStringLiteral("pin "), 1000).isEmpty());
        QVERIFY(report(QStringLiteral("sms "), 500).isEmpty());
        QCOMPARE(avisos.size(), 1);
        QVERIFY(avisos.first().first().toString().contains(QStringLiteral("PIN")));
    }

    // The right PIN is given once and the message goes.
    void rightPin()
    {
        QVERIFY(startModem(QStringLiteral("1234")));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        settings(QStringLiteral("1234"));
        Notifier n(*m_clock, m_station);
        n.dispatch(notice(QStringLiteral("um")));
        QCOMPARE(report(QStringLiteral("pin ")), QStringLiteral("qdvsim: pin 1234 aceito"));
        QVERIFY(!report(QStringLiteral("sms +5511999990000 GSM")).isEmpty());
        n.dispatch(notice(QStringLiteral("dois")));
        QVERIFY(!report(QStringLiteral("sms +5511999990000 GSM")).isEmpty());
        QCOMPARE(m_saida.filter(QStringLiteral("qdvsim: pin ")).size(), 1);
    }

    // The window's test by SMS: one message, its outcome told.
    void testMessage()
    {
        QVERIFY(startModem(QString()));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        Notifier n(*m_clock, m_station);
        n.setStationName(QStringLiteral("Veltrix"));
        QSignalSpy outcome(&n, &Notifier::tested);
        SmsSettings modem;
        modem.porta = QStringLiteral("COM3");
        n.sendTestSms(modem, QStringLiteral("11 99999-0000"));
        QCOMPARE(report(QStringLiteral("sms ")), QStringLiteral("qdvsim: sms 11999990000 GSM ") +
                                                     QString::fromLatin1(QByteArray("TESTE: Veltrix\n10/01/2024 10:00:00").toHex()));
        QVERIFY(outcome.wait(5000));
        QVERIFY(outcome.first().first().toBool());
        m_sim.write("gsm error on\n");
        QVERIFY(!report(QStringLiteral("ok: gsm error on")).isEmpty());
        n.sendTestSms(modem, QStringLiteral("11 99999-0000"));
        QVERIFY(QTest::qWaitFor([&] { return outcome.size() == 2; }, 15000));
        QVERIFY(!outcome.at(1).first().toBool());
        QCOMPARE(outcome.at(1).at(1).toString(), QStringLiteral("o modem recusou AT+CMGF=1: ERROR"));
    }

    // The controllers' port is never the modem's: the message is refused
    // without a byte to the line, and so is the window's test.
    void controllersLine()
    {
        QVERIFY(startModem(QString()));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        settings(QString());
        Notifier n(*m_clock, m_station);
        n.setControllerPorts([]() { return QList<int>{3}; });
        QSignalSpy outcome(&n, &Notifier::tested);
        SmsSettings modem;
        modem.porta = QStringLiteral("COM3");
        n.sendTestSms(modem, QStringLiteral("11 99999-0000"));
        QVERIFY(outcome.wait(5000));
        QVERIFY(!outcome.first().first().toBool());
        QCOMPARE(outcome.first().at(1).toString(), QStringLiteral("a porta do modem COM3 é a dos controladores"));
        n.dispatch(notice(QStringLiteral("linha")));
        QVERIFY(QTest::qWaitFor([&] { return !n.logLines().isEmpty() && !n.busy(); }, 10000));
        QVERIFY2(n.logLines().first().endsWith(QStringLiteral("recusado: a porta do modem COM3 é a dos controladores")),
                 qPrintable(n.logLines().first()));
        QVERIFY(report(QStringLiteral("AT"), 1000).isEmpty());
        QVERIFY(report(QStringLiteral("sms "), 200).isEmpty());
    }

    // A silent modem fails the message within its time and it is tried again.
    void silentModem()
    {
        QVERIFY(startModem(QString()));
        QVERIFY(!report(QStringLiteral("pronto")).isEmpty());
        m_sim.write("gsm silent on\n");
        QVERIFY(!report(QStringLiteral("ok: gsm silent on")).isEmpty());
        settings(QString());
        Notifier n(*m_clock, m_station);
        n.dispatch(notice(QStringLiteral("calado")));
        QVERIFY(QTest::qWaitFor([&] { return !n.logLines().isEmpty() && !n.busy(); }, 15000));
        QVERIFY2(n.logLines().first().contains(QStringLiteral("nova tentativa em 30 s (o modem não respondeu a AT)")),
                 qPrintable(n.logLines().first()));
        m_sim.write("gsm silent off\n");
        QVERIFY(!report(QStringLiteral("ok: gsm silent off")).isEmpty());
        m_clock->advance(31000);
        QVERIFY(!report(QStringLiteral("sms ")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSms)
#include "tst_sms.moc"
