// The notification settings in "Veltrix.ini": the recipients' hours on
// call, the entries that are skipped, and a round trip through the file.

#include "core/stationsettings.h"
#include "notify/notifysettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The settings a station folder holding "Veltrix.ini" with these lines reads.
NotifySettings loaded(const QByteArray &ini, QStringList *problems)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(StationSettings::FileName));
    if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
        qFatal("cannot write the settings file");
    f.close();
    return NotifySettings::load(StationSettings(dir.path()), problems);
}

} // namespace

class TestNotifySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onCall_data()
    {
        QTest::addColumn<QString>("seg");
        QTest::addColumn<QString>("sab");
        QTest::addColumn<QString>("dom");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<bool>("holiday");
        QTest::addColumn<bool>("expected");
        // 2024-01-08 is a Monday.
        const QDate seg(2024, 1, 8);
        const auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
        QTest::newRow("dentro") << "08:00-18:00" << "" << "" << at(seg, 12, 0) << false << true;
        QTest::newRow("fim incluído") << "08:00-18:00" << "" << "" << at(seg, 18, 0) << false << true;
        QTest::newRow("depois do fim") << "08:00-18:00" << "" << "" << at(seg, 18, 1) << false << false;
        QTest::newRow("antes") << "08:00-18:00" << "" << "" << at(seg, 7, 59) << false << false;
        QTest::newRow("segunda faixa") << "08:00-12:00;22:00-23:59" << "" << "" << at(seg, 23, 59) << false << true;
        QTest::newRow("noite, início") << "18:00-08:00" << "" << "" << at(seg, 19, 0) << false << true;
        QTest::newRow("noite, após meia-noite") << "18:00-08:00" << "" << "" << at(seg.addDays(1), 7, 30) << false << true;
        QTest::newRow("noite, manhã do mesmo dia") << "18:00-08:00" << "" << "" << at(seg, 7, 30) << false << false;
        QTest::newRow("noite, dia seguinte tarde") << "18:00-08:00" << "" << "" << at(seg.addDays(1), 9, 0) << false << false;
        QTest::newRow("sábado") << "" << "00:00-23:59" << "" << at(seg.addDays(5), 3, 0) << false << true;
        QTest::newRow("sábado noite até domingo") << "" << "20:00-06:00" << "" << at(seg.addDays(6), 5, 0) << false << true;
        QTest::newRow("domingo sem horas") << "08:00-18:00" << "" << "" << at(seg.addDays(6), 12, 0) << false << false;
        QTest::newRow("feriado numa segunda: horas de domingo") << "08:00-18:00" << "" << "10:00-14:00"
                                                                << at(seg, 9, 0) << true << false;
        QTest::newRow("feriado, dentro das horas de domingo") << "08:00-18:00" << "" << "10:00-14:00"
                                                              << at(seg, 13, 0) << true << true;
    }
    void onCall()
    {
        QFETCH(QString, seg);
        QFETCH(QString, sab);
        QFETCH(QString, dom);
        QFETCH(QDateTime, when);
        QFETCH(bool, holiday);
        QFETCH(bool, expected);
        Recipient r;
        std::array<QList<HourRange>, 7> h;
        h[0] = *parseHourRanges(seg);
        h[5] = *parseHourRanges(sab);
        h[6] = *parseHourRanges(dom);
        r.horario = h;
        QCOMPARE(r.onCall(when, holiday, false), expected);
    }

    void hourRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("vazio") << "" << true;
        QTest::newRow("duas") << "08:00-18:00; 22:00-23:59" << true;
        QTest::newRow("hora 24") << "08:00-24:00" << false;
        QTest::newRow("sem fim") << "08:00" << false;
        QTest::newRow("minutos") << "08:60-09:00" << false;
        QTest::newRow("texto") << "manhã" << false;
    }
    void hourRanges()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(parseHourRanges(text).has_value(), valid);
    }

    // A broken entry is reported, naming its section and key, and only that
    // recipient is left out; missing days mean always on call.
    void brokenEntries()
    {
        QStringList problems;
        const NotifySettings s =
            loaded("[Destinatario1]\nNome=Ana\nEmail=ana@example.org\nEventos=alarme, fim\n"
                   "[Destinatario2]\nNome=Bia\nEmail=bia@example.org\nEventos=alarme\nSeg=08:00-25:00\n"
                   "[Destinatario3]\nNome=Caio\nEmail=caio@example.org\nEventos=alarme,inundacao\n"
                   "[Destinatario4]\nNome=Davi\nEmail=davi@example.org\nEventos=comunicacao\nControladores=\"Poço 1; Poço 2\"\n"
                   "Seg=\nTer=\nQua=\nQui=\nSex=\nSab=08:00-12:00\nDom=\n",
                   &problems);
        QCOMPARE(s.destinatarios.size(), 2);
        QCOMPARE(s.destinatarios[0].nome, QStringLiteral("Ana"));
        QCOMPARE(s.destinatarios[0].eventos, (QList<NoticeKind>{NoticeKind::Alarme, NoticeKind::Fim}));
        QVERIFY(!s.destinatarios[0].horario);
        QVERIFY(s.destinatarios[0].onCall(QDateTime(QDate(2024, 1, 7), QTime(3, 0)), false, false));
        QCOMPARE(s.destinatarios[1].controladores, (QStringList{QStringLiteral("Poço 1"), QStringLiteral("Poço 2")}));
        QVERIFY(s.destinatarios[1].wants(NoticeKind::Comunicacao, QStringLiteral("Poço 2")));
        QVERIFY(!s.destinatarios[1].wants(NoticeKind::Comunicacao, QStringLiteral("Poço 3")));
        QVERIFY(!s.destinatarios[1].onCall(QDateTime(QDate(2024, 1, 8), QTime(9, 0)), false, false));
        QCOMPARE(problems.size(), 2);
        QVERIFY2(problems[0].startsWith(QStringLiteral("[Destinatario2] Seg:")), qPrintable(problems[0]));
        QVERIFY2(problems[1].startsWith(QStringLiteral("[Destinatario3] Eventos:")), qPrintable(problems[1]));
    }

    // A broken server name or sender in the file leaves e-mail unconfigured,
    // reported by its key, instead of going into the URL or the headers.
    void brokenServer_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("problem");
        QTest::newRow("servidor") << QByteArray("Servidor=smtp.example.org/x?y\nRemetente=estacao@example.org\n")
                                  << QStringLiteral("[Email] Servidor:");
        QTest::newRow("remetente") << QByteArray("Servidor=smtp.example.org\nRemetente=estacao@example.org\\r\\nBcc: x@example.org\n")
                                   << QStringLiteral("[Email] Remetente:");
    }

    void brokenServer()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, problem);
        QStringList problems;
        const NotifySettings s =
            loaded("[Email]\n" + lines + "[Destinatario1]\nNome=Ana\nEmail=ana@example.org\nEventos=alarme\n",
                   &problems);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].startsWith(problem), qPrintable(problems[0]));
        QVERIFY(!s.email.configured());
        QCOMPARE(s.destinatarios.size(), 1);
    }

    // A day's ranges written by hand without quotes: every range counts,
    // and a trailing comment is still a comment.
    void handWrittenDay_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("ranges");
        QTest::newRow("two ranges") << QByteArray("Seg=08:00-18:00;22:00-23:59") << QStringLiteral("08:00-18:00;22:00-23:59");
        QTest::newRow("past midnight and more") << QByteArray("Seg=00:00-06:00; 18:00-08:00")
                                                << QStringLiteral("00:00-06:00;18:00-08:00");
        QTest::newRow("comment") << QByteArray("Seg=08:00-18:00   ; office hours") << QStringLiteral("08:00-18:00");
        QTest::newRow("empty with comment") << QByteArray("Seg=   ; not on call") << QString();
        QTest::newRow("quoted") << QByteArray("Seg=\"08:00-12:00;13:00-17:00\"") << QStringLiteral("08:00-12:00;13:00-17:00");
    }

    void handWrittenDay()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, ranges);
        QStringList problems;
        const NotifySettings s =
            loaded("[Destinatario1]\nNome=Ana\nEmail=ana@example.org\nEventos=alarme\n" + line + "\nTer=\n",
                   &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(s.destinatarios.size(), 1);
        QVERIFY(s.destinatarios[0].horario);
        QCOMPARE(hourRangesText((*s.destinatarios[0].horario)[0]), ranges);
    }

    // What save() writes reads back the same, the keys it does not own stay,
    // and the recipients' old sections go.
    void roundTrip()
    {
        QTemporaryDir dir;
        StationSettings ini(dir.path());
        QVERIFY(ini.setValues(QStringLiteral("Avisos"), {{QStringLiteral("NoCliente"), true}}));
        QVERIFY(ini.setValues(QStringLiteral("Sms"), {{QStringLiteral("Porta"), QStringLiteral("COM3")}}));
        QVERIFY(ini.setValues(QStringLiteral("Destinatario7"), {{QStringLiteral("Nome"), QStringLiteral("Velho")}}));
        NotifySettings s;
        s.email.servidor = QStringLiteral("smtp.example.org");
        s.email.porta = 465;
        s.email.seguranca = EmailSettings::Security::Tls;
        s.email.usuario = QStringLiteral("estacao");
        s.email.senha = QStringLiteral("a,b;c=d");
        s.email.remetente = QStringLiteral("estacao@example.org");
        s.minutosSemLeitura = 45;
        s.comandos = true;
        Recipient r;
        r.nome = QStringLiteral("José");
        r.email = QStringLiteral("jose@example.org");
        r.celular = QStringLiteral("+55 11 99999-0000");
        r.eventos = {NoticeKind::Alarme, NoticeKind::Comando};
        std::array<QList<HourRange>, 7> h;
        h[0] = {HourRange{18 * 60, 8 * 60}};
        r.horario = h;
        s.destinatarios << r;
        QString error;
        QVERIFY2(s.save(ini, &error), qPrintable(error));
        StationSettings again(dir.path());
        const NotifySettings b = NotifySettings::load(again);
        QCOMPARE(b.email.servidor, s.email.servidor);
        QCOMPARE(b.email.porta, 465);
        QCOMPARE(b.email.seguranca, EmailSettings::Security::Tls);
        QCOMPARE(b.email.senha, s.email.senha);
        QCOMPARE(b.minutosSemLeitura, 45);
        QVERIFY(b.comandos);
        QVERIFY(b.noCliente);
        QCOMPARE(again.text(QStringLiteral("Sms"), QStringLiteral("Porta")), QString());
        QVERIFY(!again.hasSection(QStringLiteral("Destinatario7")));
        QCOMPARE(b.destinatarios.size(), 1);
        QCOMPARE(b.destinatarios[0].nome, r.nome);
        QCOMPARE(b.destinatarios[0].celular, r.celular);
        QCOMPARE(b.destinatarios[0].eventos, r.eventos);
        QVERIFY(b.destinatarios[0].horario);
        QCOMPARE((*b.destinatarios[0].horario)[0], h[0]);
        QVERIFY((*b.destinatarios[0].horario)[1].isEmpty());
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("endereço") << "ana.silva@agua.example.org" << true << false;
        QTest::newRow("sem domínio") << "ana@" << false << false;
        QTest::newRow("dois @") << "a@b@c" << false << false;
        QTest::newRow("com nome") << "Ana <ana@x.org>" << false << false;
        QTest::newRow("celular") << "+55 (11) 99999-0000" << false << true;
        QTest::newRow("curto") << "12345" << false << false;
        QTest::newRow("letras") << "11 9999 ABCD" << false << false;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QFETCH(bool, mobile);
        QCOMPARE(validEmail(text), email);
        QCOMPARE(validMobile(text), mobile);
    }
};

QTEST_GUILESS_MAIN(TestNotifySettings)
#include "tst_notifysettings.moc"
