// The fuzzer's corpus as an ordinary test, with random and mutated scripts
// from a fixed seed: every run ends at once, without a crash, and leaves only
// well-formed entries in the queue.

#include "fuzz/fuzzharness.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The pieces are joined with nothing between them, so spaces, line ends and quotes are entries of
// their own. Both controllers that the harness inserts are here; SUL, "2" has a comma and quotes
// inside the name and differs in case from the row in the station.
const QStringList Palavras = {
    "BLOCO_1", "BLOCO_2", "BLOCO_3", "FIM BLOCO", "FUNÇÃO:", "FIM FUNÇÃO", "CARREGAR_FERIADOS", "EXECUTAR_BLOCO_SE",
    "COMANDOS", "FERIADO(", "/XX", "25/12/2024", "INTERVALO", "= FERIADO", "<> FERIADO", "MES", "MÊS", "DIASEM",
    "PERIODO", "PERÍODO", "MIN", "MSG(", "ENVIAR(", "ATUALIZAR(", "OCORRENCIA(", "MOSTRAR(", "DELAY(", "SERVIÇO(",
    "NORTE", "SUL, \"2\"", "COMANDOS_ESPECIAIS", "\"", ",", "(", ")", "'", "REM", "=", " ", "\r\n", "\n", "\r",
    "08:00", "99", "-1", "0", "SEG", "JAN", "\"08:00,18:00\"", "LIST1.VISIBLE=TRUE", "FIM",
};

QString corpusFolder() { return QStringLiteral(VTX_SOURCE_DIR "/tests/fuzz/corpus"); }

} // namespace

class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private:
    // One station serves all the tests. run() sets the clock and empties List1 before each script,
    // so a test sees only the queue of its latest run.
    fuzz::Harness m_h;

    // Sorted by name, because the seeded generator picks texts by index: another order would give
    // other scripts for the same seed. A file that can't be opened is skipped.
    QStringList corpus()
    {
        QStringList texts;
        const QDir d(corpusFolder());
        for (const QString &f : d.entryList(QDir::Files, QDir::Name)) {
            QFile file(d.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                texts << QString::fromUtf8(file.readAll());
        }
        return texts;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_h.open()); }

    void corpusRunsAtEveryHourOfAWeek()
    {
        const QStringList texts = corpus();
        QVERIFY(texts.size() >= 4);
        for (const QString &t : texts)
            for (int m = 0; m < 7 * 24 * 60; m += 53) {
                const QString fault = m_h.run(t, m);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
    }

    void randomAndMutatedScripts()
    {
        QRandomGenerator rng(20241215);
        const QStringList texts = corpus();
        for (int i = 0; i < 3000; ++i) {
            QString t;
            if (i % 2 == 0) {
                const int n = rng.bounded(1, 60);
                for (int k = 0; k < n; ++k)
                    t += Palavras.at(rng.bounded(int(Palavras.size())));
            } else {
                t = texts.at(rng.bounded(int(texts.size())));
                const int edits = rng.bounded(1, 8);
                // A removal can empty the text, and the edits below need at least one character to
                // choose a position.
                for (int k = 0; k < edits && !t.isEmpty(); ++k) {
                    const int at = rng.bounded(int(t.size()));
                    switch (rng.bounded(4)) {
                    case 0: t.remove(at, rng.bounded(1, 20)); break;
                    case 1: t.insert(at, Palavras.at(rng.bounded(int(Palavras.size())))); break;
                    // The values run from 1 to 0x2FE, so an edit puts in neither a null character
                    // nor half of a surrogate pair.
                    case 2: t[at] = QChar(char16_t(rng.bounded(1, 0x2FF))); break;
                    default: t.insert(at, t.mid(rng.bounded(int(t.size())), rng.bounded(1, 80))); break;
                    }
                }
            }
            const QString fault = m_h.run(t, int(rng.bounded(7 * 24 * 60)));
            QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" in: ") + t));
        }
    }

    // Blocks that all end at one far "FIM BLOCO" each hold the rest of the
    // text.
    void overlappingBlocksEnd()
    {
        QString t;
        for (int n = 1; n <= 20000; ++n)
            t += QStringLiteral("BLOCO_%1 FUNÇÃO: EXECUTAR_BLOCO_SE\n").arg(n);
        t += QStringLiteral("DIASEM = \"SEG\"\nFIM FUNÇÃO\nFUNÇÃO: COMANDOS\nDELAY(1)\nFIM FUNÇÃO\nFIM BLOCO");
        QVERIFY(m_h.run(t, 600).isEmpty());
        // The run is cut short after a single DELAY(1) is queued, and the Info panel names the
        // block where it stopped.
        QCOMPARE(m_h.com->ciclo().List1, QStringList{"DELAY(1)"});
        QVERIFY(m_h.principal->panels().text(QStringLiteral("Info")).startsWith(QLatin1String("Script interrompido em BLOCO_")));
    }

    void aLongScriptEnds()
    {
        QString t;
        for (int n = 1; n <= 3000; ++n)
            t += QStringLiteral("BLOCO_%1\nFUNÇÃO: COMANDOS\nDELAY(%1)\nFIM FUNÇÃO\nFIM BLOCO\n").arg(n);
        QVERIFY(m_h.run(t, 600).isEmpty());
        // Here each block has its own end, so length alone must not interrupt the run: all 3000
        // delays arrive.
        QCOMPARE(m_h.com->ciclo().List1.size(), 3000);
        QVERIFY(m_h.run(QString(200000, QLatin1Char('(')) + QStringLiteral("BLOCO_1 FIM BLOCO"), 600).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
