// The controller status window: its rows follow the cycle's outcomes from
// memory, and sort by any column.

#include "statusrig.h"

#include "link/forms/frmestado.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

namespace {

QString celula(const FrmEstado &w, int row, int col)
{
    return w.ordem()->index(row, col).data().toString();
}

int linhaDe(const FrmEstado &w, const QString &localizacao)
{
    for (int r = 0; r < w.ordem()->rowCount(); ++r)
        if (celula(w, r, ControllerStatusModel::Localizacao) == localizacao)
            return r;
    return -1;
}

} // namespace

class TestControllerStatusForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window is filled at start from the database; afterwards the rows
    // change on the cycle's outcomes alone: the status is then rebuilt from
    // a database connection that is already closed, so no update can query.
    void rowsFollowReadingsAndFailures()
    {
        Rig r;
        QVERIFY(r.make());
        {
            Database db;
            QVERIFY(db.open(QDir(r.dir).filePath(Files::ConfigDb)));
            r.status->carrega(db, QString(), {});
        }
        FrmEstado w(*r.status, r.clock);
        QCOMPARE(w.windowTitle(), QStringLiteral("Estado dos Controladores"));
        QCOMPARE(w.ordem()->rowCount(), 2);
        const int poco = linhaDe(w, QStringLiteral("Poço 1"));
        QVERIFY(poco >= 0);
        QCOMPARE(celula(w, poco, ControllerStatusModel::Dispositivo), QStringLiteral("COM1"));
        QCOMPARE(celula(w, poco, ControllerStatusModel::Leituras24h), QStringLiteral("0"));
        QCOMPARE(celula(w, poco, ControllerStatusModel::ProximaLeitura), QStringLiteral("05/03/2024 10:01"));

        int mudancas = 0;
        connect(w.ordem(), &QAbstractItemModel::dataChanged, this, [&]() { ++mudancas; });
        QVERIFY(r.le(true));
        const int p = linhaDe(w, QStringLiteral("Poço 1"));
        QCOMPARE(celula(w, p, ControllerStatusModel::Leituras24h), QStringLiteral("1"));
        QVERIFY(celula(w, p, ControllerStatusModel::UltimaLeitura).startsWith(QStringLiteral("05/03/2024 as 10:00")));
        QVERIFY(celula(w, p, ControllerStatusModel::UltimaFalha).isEmpty());
        QCOMPARE(mudancas, 1);

        QVERIFY(r.le(false));
        QCOMPARE(celula(w, p, ControllerStatusModel::Falhas24h), QStringLiteral("1"));
        QCOMPARE(celula(w, p, ControllerStatusModel::UltimaFalha),
                 QStringLiteral("Não foi possível ler as variáveis. O QDV não está respondendo aos comandos."));
        QVERIFY(!celula(w, p, ControllerStatusModel::HoraFalha).isEmpty());
        // The other controller's row is untouched.
        const int norte = linhaDe(w, QStringLiteral("Poço 1: Norte"));
        QCOMPARE(celula(w, norte, ControllerStatusModel::Leituras24h), QStringLiteral("0"));
        QCOMPARE(celula(w, norte, ControllerStatusModel::Dispositivo), QStringLiteral("Modem COM2, 55512"));

        // Its last call, from the call log.
        r.status->registraChamada(QStringLiteral("Poço 1: Norte"),
                                  QStringLiteral("05/03/2024 as 10:00:03 - Poço 1: Norte - 55512 - conectada - 42 s"));
        QCOMPARE(celula(w, norte, ControllerStatusModel::UltimaChamada),
                 QStringLiteral("05/03/2024 as 10:00:03: conectada, 42 s"));
        QCOMPARE(celula(w, linhaDe(w, QStringLiteral("Poço 1")), ControllerStatusModel::UltimaChamada), QString());
    }

    // The columns open wide enough for their names and dates; a width the
    // operator drags stays when the rows are read again.
    void columnsFitTheirContentsAndKeepTheOperatorsWidth()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.le(true));
        FrmEstado w(*r.status, r.clock);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView *h = w.grade()->horizontalHeader();
        const QFontMetrics fm = w.grade()->fontMetrics();
        for (int row = 0; row < w.ordem()->rowCount(); ++row)
            for (int col : {int(ControllerStatusModel::Localizacao), int(ControllerStatusModel::UltimaLeitura),
                            int(ControllerStatusModel::ProximaLeitura)})
                QVERIFY2(h->sectionSize(col) > fm.horizontalAdvance(celula(w, row, col)),
                         qPrintable(celula(w, row, col)));
        // The operator drags the right edge of "Localização" 60 px to the right.
        const int largura = h->sectionSize(ControllerStatusModel::Localizacao);
        const int borda = h->sectionViewportPosition(ControllerStatusModel::Localizacao) + largura - 1;
        const int y = h->height() / 2;
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(borda, y));
        QTest::mouseMove(h->viewport(), QPoint(borda + 30, y));
        QTest::mouseMove(h->viewport(), QPoint(borda + 60, y));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(borda + 60, y));
        QCOMPARE(h->sectionSize(ControllerStatusModel::Localizacao), largura + 60);
        QCOMPARE(w.largurasDoOperador().value(ControllerStatusModel::Localizacao), largura + 60);
        Q_EMIT r.status->recarregado();
        QCOMPARE(h->sectionSize(ControllerStatusModel::Localizacao), largura + 60);
        // A window opened again with those widths starts with them.
        FrmEstado outra(*r.status, r.clock);
        outra.setLargurasDoOperador(w.largurasDoOperador());
        QCOMPARE(outra.grade()->horizontalHeader()->sectionSize(ControllerStatusModel::Localizacao), largura + 60);
    }

    void sortsByAnyColumn()
    {
        Rig r;
        QVERIFY(r.make());
        FrmEstado w(*r.status, r.clock);
        QVERIFY(r.le(true));
        // By the readings of the last day, most first: controller 1 leads.
        w.grade()->sortByColumn(ControllerStatusModel::Leituras24h, Qt::DescendingOrder);
        QCOMPARE(celula(w, 0, ControllerStatusModel::Localizacao), QStringLiteral("Poço 1"));
        w.grade()->sortByColumn(ControllerStatusModel::Leituras24h, Qt::AscendingOrder);
        QCOMPARE(celula(w, 0, ControllerStatusModel::Localizacao), QStringLiteral("Poço 1: Norte"));
        // By the age: a controller never read sorts as the oldest.
        w.grade()->sortByColumn(ControllerStatusModel::Idade, Qt::DescendingOrder);
        QCOMPARE(celula(w, 0, ControllerStatusModel::Localizacao), QStringLiteral("Poço 1: Norte"));
        // A reading of the other controller changes its row at once and
        // re-sorts the rows within a second.
        r.clock.advance(5000);
        r.status->registraLeitura(2, r.clock.now());
        QCOMPARE(celula(w, 0, ControllerStatusModel::Localizacao), QStringLiteral("Poço 1: Norte"));
        QCOMPARE(celula(w, 0, ControllerStatusModel::Idade), QStringLiteral("0 s"));
        r.clock.advance(FrmEstado::ReordenaMs);
        QCOMPARE(celula(w, 0, ControllerStatusModel::Localizacao), QStringLiteral("Poço 1"));
    }
};

QTEST_MAIN(TestControllerStatusForms)
#include "tst_controllerstatus_forms.moc"
