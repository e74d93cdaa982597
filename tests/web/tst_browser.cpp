// The station in a real browser: headless Chromium, driven over its DevTools
// protocol, logs in to the assembled program's browser view, reads a label,
// sees it change after a reading without a reload, sees a new occurrence and
// a chart, and lays the page out where the program's window does.

#include "app/station/programa.h"
#include "core/forms/form1.h"
#include "core/stationsettings.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/ocorrencias.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/occurrences.h"
#include "screen/pagedisplay.h"
#include "support/wholeprogram.h"
#include "web/forms/acessoweb.h"
#include "web/webserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <unistd.h>

namespace {

// One page of the browser over the DevTools protocol.
class DevTools
{
public:
    bool abre(const QUrl &url)
    {
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString &m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.contains(QStringLiteral("id")))
                m_respostas.insert(o.value(QStringLiteral("id")).toInt(), o);
        });
        m_ws.open(url);
        return QTest::qWaitFor([&] { return m_ws.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    QJsonObject chama(const QString &metodo, const QJsonObject &params = {})
    {
        const int id = ++m_id;
        m_ws.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                         {QStringLiteral("method"), metodo},
                                                                         {QStringLiteral("params"), params}})
                                                   .toJson(QJsonDocument::Compact)));
        QTest::qWaitFor([&] { return m_respostas.contains(id); }, 15000);
        return m_respostas.take(id).value(QStringLiteral("result")).toObject();
    }
    // What a script gives back in the page.
    QJsonValue avalia(const QString &expr)
    {
        return chama(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), expr},
                                                          {QStringLiteral("returnByValue"), true},
                                                          {QStringLiteral("awaitPromise"), true}})
            .value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }
    bool espera(const QString &expr, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return avalia(expr).toBool(); }, ms);
    }

private:
    QWebSocket m_ws;
    int m_id = 0;
    QHash<int, QJsonObject> m_respostas;
};

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT

    WholeProgram m_p;
    QTemporaryDir m_perfil;
    QProcess m_chromium;
    DevTools m_dev;
    QString m_base;

private Q_SLOTS:
    void initTestCase()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed");
        QString error;
        QVERIFY2(m_p.makeStation(&error), qPrintable(error));
        QVERIFY(StationSettings(m_p.station())
                    .setValues(QStringLiteral("Web"), {{QStringLiteral("Ativo"), QStringLiteral("true")},
                                                       {QStringLiteral("Endereco"), QStringLiteral("127.0.0.1")},
                                                       {QStringLiteral("Porta"), 0}}));
        QVERIFY(m_p.startSimulator());
        QVERIFY(m_p.start());
        WebServer *server = m_p.programa().web().servidor();
        QVERIFY(server);
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(server->porta());

        QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"), QStringLiteral("--window-size=1300,900"),
                         QStringLiteral("--user-data-dir=") + m_perfil.path(), QStringLiteral("--remote-debugging-port=0")};
        if (geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
        args << QStringLiteral("about:blank");
        m_chromium.start(chromium, args);
        QVERIFY(m_chromium.waitForStarted(10000));
        // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/..."
        QString saida;
        const QRegularExpression re(QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"));
        QRegularExpressionMatch m;
        QVERIFY(QTest::qWaitFor([&] {
            saida += QString::fromUtf8(m_chromium.readAllStandardError());
            m = re.match(saida);
            return m.hasMatch();
        }, 20000));
        QNetworkAccessManager nam;
        QNetworkReply *lista = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(m.captured(1)))));
        QVERIFY(QTest::qWaitFor([&] { return lista->isFinished(); }, 10000));
        QString pagina;
        for (const QJsonValue &v : QJsonDocument::fromJson(lista->readAll()).array())
            if (v.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("page"))
                pagina = v.toObject().value(QStringLiteral("webSocketDebuggerUrl")).toString();
        lista->deleteLater();
        QVERIFY(!pagina.isEmpty());
        QVERIFY(m_dev.abre(QUrl(pagina)));
    }

    void cleanupTestCase()
    {
        if (m_chromium.state() != QProcess::NotRunning) {
            m_chromium.terminate();
            if (!m_chromium.waitForFinished(5000))
                m_chromium.kill();
        }
        m_p.stop();
    }

    void logsInAndShowsTheFirstPage()
    {
        m_dev.chama(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), m_base + u'/'}});
        QVERIFY(m_dev.espera(QStringLiteral("!!document.getElementById('senha')")));
        m_dev.avalia(QStringLiteral("document.getElementById('usuario').value='demo';"
                                    "document.getElementById('senha').value='demo';"
                                    "document.getElementById('login').submit(); true"));
        QVERIFY(m_dev.espera(QStringLiteral("document.querySelectorAll('#pagina .rotulo').length > 0")));
        const QString titulo = m_dev.avalia(QStringLiteral("document.getElementById('titulo-pagina').textContent")).toString();
        QCOMPARE(titulo, m_p.programa().tela().pagina().LabEstacao);
        QVERIFY(m_dev.espera(QStringLiteral("document.getElementById('ligacao').classList.contains('ligada')")));
    }

    // Each label where the program's window puts it, within a pixel.
    void labelsLieWhereTheProgramDrawsThem()
    {
        const PageDisplay &pg = m_p.programa().tela().pagina();
        QVERIFY(pg.Lab.size() > 1);
        for (size_t k = 1; k < pg.Lab.size(); ++k) {
            const int no = pg.Lab[k].Tag.section(u',', 0, 0).toInt();
            QWidget *w = m_p.window().findChild<QWidget *>(QStringLiteral("Lab(%1)").arg(k));
            QVERIFY(w);
            const QJsonObject r = m_dev.avalia(QStringLiteral("(() => { const e = document.getElementById('lab-%1');"
                                                              " return {x: e.offsetLeft, y: e.offsetTop, w: e.offsetWidth, h: e.offsetHeight}; })()")
                                                   .arg(no)).toObject();
            QVERIFY2(qAbs(r.value(QStringLiteral("x")).toInt() - w->x()) <= 1, qPrintable(QString::number(k)));
            QVERIFY2(qAbs(r.value(QStringLiteral("y")).toInt() - w->y()) <= 1, qPrintable(QString::number(k)));
            if (!pg.Lab[k].AutoSize) {
                QVERIFY(qAbs(r.value(QStringLiteral("w")).toInt() - w->width()) <= 1);
                QVERIFY(qAbs(r.value(QStringLiteral("h")).toInt() - w->height()) <= 1);
            }
        }
    }

    void aReadingChangesTheLabelWithoutAReload()
    {
        const PageDisplay &pg = m_p.programa().tela().pagina();
        const int no = pg.Lab[1].Tag.section(u',', 0, 0).toInt();
        const QString ler = QStringLiteral("document.getElementById('lab-%1').textContent").arg(no);
        const QString antes = m_dev.avalia(ler).toString();
        QCOMPARE(antes, pg.Lab[1].Caption);
        m_dev.avalia(QStringLiteral("window.semRecarga = 1; true"));
        Ciclo &ciclo = m_p.programa().comunicacao().ciclo();
        ciclo.CmdLeQDV_Click();
        QVERIFY(QTest::qWaitFor([&] { return pg.Lab[1].Caption != antes; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return m_dev.avalia(ler).toString() == pg.Lab[1].Caption; }, 3000));
        QCOMPARE(m_dev.avalia(QStringLiteral("window.semRecarga")).toInt(), 1);
        const QByteArray png = QByteArray::fromBase64(
            m_dev.chama(QStringLiteral("Page.captureScreenshot")).value(QStringLiteral("data")).toString().toLatin1());
        QDir().mkpath(QStringLiteral(VTX_BUILD_DIR "/screenshots"));
        QFile f(QStringLiteral(VTX_BUILD_DIR "/screenshots/navegador.png"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
    }

    void aNewOccurrenceAppears()
    {
        OccurrenceLog &log = m_p.programa().ocorrencias().log();
        OccurrenceEvent e;
        e.linha = log.CarimboOcorrencia() + QStringLiteral(" Ocorrência vista no navegador");
        e.cor = 1;
        QVERIFY(log.GravaOcorrencia(e));
        QVERIFY(m_dev.espera(QStringLiteral("document.querySelector('#ocorrencias li') !== null &&"
                                            " document.querySelector('#ocorrencias li').textContent === %1")
                                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{e.linha}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))));
        QCOMPARE(m_dev.avalia(QStringLiteral("document.querySelector('#ocorrencias li').className")).toString(), QStringLiteral("cor1"));
    }

    void aChartDraws()
    {
        m_dev.avalia(QStringLiteral("document.querySelector('nav button[data-vista=graficos]').click(); true"));
        QVERIFY(m_dev.espera(QStringLiteral("!!document.querySelector('#grafico canvas') && document.getElementById('grafico').dataset.pontos !== undefined"), 15000));
        const QByteArray png = QByteArray::fromBase64(
            m_dev.chama(QStringLiteral("Page.captureScreenshot")).value(QStringLiteral("data")).toString().toLatin1());
        QFile f(QStringLiteral(VTX_BUILD_DIR "/screenshots/navegador-grafico.png"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
    }
};

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
