#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Clock;
class Dialogs;

// The archive of history databases: the current history put aside under a
// dated name with a fresh one in its place, an archive looked at through
// the ordinary views, and the way back to the current history. The state
// rests on the file names alone (Files::historyDatabases): VTRHst.BKI
// present means the VTRHst.MDB in use is a copy of an archive.
//
// Every change of the files is all or nothing. A new VTRHst.MDB is always a
// complete, checked copy renamed over the old name (Maintenance::
// replaceByCopy); the database put aside gets its second name (the archive,
// VTRHst.BKI) as a hard link before that rename, so at no moment is there
// no VTRHst.MDB, and a failure takes the new name away again. An existing
// archive is never replaced: a second one of the same second gets "_2",
// "_3" ... inside its parentheses.
//
// A database file may only change names while nobody has it open (the
// renaming of an open file goes unnoticed on Linux): with the readings
// browser open, a history download queued or running, or a journal or
// write-ahead log beside the database (a writer at work, or one that
// died), every function refuses with the message that a file is shared.
class HistoryArchive
{
public:
    enum class Result {
        Nothing,  // the operator said no, or there was nothing to do
        Done,
        Refused,  // "Comando não permitido!": the files are as they were
        Invalid,  // "Arquivo inválido!"
    };

    HistoryArchive(Clock &clock, Dialogs &dialogs, const QString &folder);

    // Whether something has the history open now (the browser, a download):
    // the files must not change names. Unset: nothing has.
    std::function<bool()> emUso;
    // Runs before the files change: the readings still waiting for the
    // history go into the database they belong to.
    std::function<void()> antesDeTrocar;

    // The mark test: an archive is in view (VTRHst.BKI exists). The graph
    // window asks it too before it reads new history.
    bool EmVisualizacao() const;

    // "&Eliminar Dados Históricos".
    Result EliminarDadosHistoricos();
    // "&Visualizar Dados Eliminados".
    Result VisualizarDadosEliminados();
    // "&Voltar ao Histórico Atual" (and the graph window's question).
    Result VoltarHistoricoAtual();

    // The archive name of a moment: "VTRHst(ddmmyy_hhmmss).HST", with
    // "_n" before the ")" for n above 1.
    static QString NomeArquivo(const QDateTime &when, int n = 1);
    // The test of a chosen file's name (not its folder): in upper case it
    // holds "VTRHST(" and ").HST".
    static bool NomeValido(const QString &path);

    static QString TextoSomenteVisualizacao();
    static QString TextoConfirmaLimpar();
    static QString TextoArquivado();
    static QString TextoInvalido();
    static QString TextoNaoPermitido();

private:
    QString caminho(const QString &name) const;
    // Whether the files may change names now; the message when not.
    bool podeTrocar(const QStringList &paths);
    Result recusa();
    bool volta();

    Clock &m_clock;
    Dialogs &m_dialogs;
    QString m_folder;
};
