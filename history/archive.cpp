#include "history/archive.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Titulo = QStringLiteral("Veltrix");

std::filesystem::path fsPath(const QString &p)
{
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

// The folder's entries are on the disk (the renames and links in it).
void syncFolder(const QString &file)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the database at existing the second name added, which must be
// free. A hard link where the file system has them; otherwise a whole,
// checked copy. The file itself is not touched.
bool secondName(const QString &existing, const QString &added)
{
    if (QFileInfo::exists(added) || !QFileInfo(existing).isFile())
        return false;
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(existing), fsPath(added), ec);
    if (!ec) {
        syncFolder(added);
        return true;
    }
    if (ec == std::errc::file_exists)
        return false;
    Maintenance::Health health = Maintenance::Health::Sound;
    return Maintenance::replaceByCopy(existing, added, nullptr, &health);
}

bool renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec)
        return false;
    syncFolder(to);
    return true;
}

bool beside(const QString &database, const char *suffix)
{
    return QFileInfo::exists(database + QLatin1String(suffix));
}

// A database file with the table of downloaded history. Only its schema is
// read here: the copy that puts it in view checks it whole as it goes.
bool isHistory(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    Database db;
    const bool ok = db.open(path) && db.hasTable(QStringLiteral("HISTORICO"));
    db.close();
    return ok;
}

} // namespace

HistoryArchive::HistoryArchive(Clock &clock, Dialogs &dialogs, const QString &folder)
    : m_clock(clock), m_dialogs(dialogs), m_folder(folder)
{
}

QString HistoryArchive::caminho(const QString &name) const { return Files::findFile(QDir(m_folder), name); }

bool HistoryArchive::EmVisualizacao() const { return Files::historyDatabases(QDir(m_folder)).archiveInView; }

QString HistoryArchive::NomeArquivo(const QDateTime &when, int n)
{
    QString stamp = when.toString(QStringLiteral("ddMMyy")) + QLatin1Char('_') + when.toString(QStringLiteral("HHmmss"));
    if (n > 1)
        stamp += QLatin1Char('_') + QString::number(n);
    return QStringLiteral("VTRHst(") + stamp + QStringLiteral(").HST");
}

bool HistoryArchive::NomeValido(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toUpper();
    return name.contains(QLatin1String("VTRHST(")) && name.contains(QLatin1String(").HST"));
}

QString HistoryArchive::TextoSomenteVisualizacao()
{
    return QStringLiteral("Este arquivo de histórico é somente de") + CrLf +
           QStringLiteral("visualização e não pode ser limpo!") + CrLf + CrLf +
           QStringLiteral("Voltar ao histórico atual?") + CrLf;
}

QString HistoryArchive::TextoConfirmaLimpar()
{
    return QStringLiteral("Todos os registros serão excluidos dos gráficos!") + CrLf +
           QStringLiteral("Confirma limpar registros?");
}

QString HistoryArchive::TextoArquivado()
{
    return QStringLiteral("Os dados deste arquivo foram gravados em arquivo") + CrLf +
           QStringLiteral("e pode ser removido deste disco a critério do usuário.") + CrLf +
           QStringLiteral("O arquivo possui o seginte formato: VTRHst(Data_Hora).HST") + CrLf +
           QStringLiteral("onde ") + EntreAspas(QStringLiteral("Data_Hora")) +
           QStringLiteral(" é a data e a hora atual.");
}

QString HistoryArchive::TextoInvalido()
{
    return QStringLiteral("Arquivo inválido!") + CrLf +
           QStringLiteral("O arquivo válido possui o sequinte formato no nome:") + CrLf +
           QStringLiteral("VTRHst(Data_Hora).HST.");
}

QString HistoryArchive::TextoNaoPermitido()
{
    return QStringLiteral("Comando não permitido!") + CrLf +
           QStringLiteral("Verifique se não existe outro programa compartilhando") + CrLf +
           QStringLiteral("o mesmo arquivo de histórico.");
}

HistoryArchive::Result HistoryArchive::recusa()
{
    m_dialogs.inform(TextoNaoPermitido(), Dialogs::Icon::Exclamation, Titulo);
    return Result::Refused;
}

bool HistoryArchive::podeTrocar(const QStringList &paths)
{
    if (emUso && emUso())
        return false;
    // Another program that keeps a database open, even idle and without a
    // lock or journal, would go on writing to a file that no longer has the
    // name: its next write would fail or be lost.
    for (const QString &p : paths)
        if (beside(p, "-journal") || beside(p, "-wal") || Maintenance::isLocked(p) || Maintenance::isOpenElsewhere(p))
            return false;
    return true;
}

bool HistoryArchive::volta()
{
    const QString mdb = caminho(Files::HistoryDb);
    const QString bki = caminho(Files::HistoryArchiveMark);
    if (!podeTrocar({mdb, bki}))
        return false;
    if (antesDeTrocar)
        antesDeTrocar();
    // VTRHst.BKI may be a second name of VTRHst.MDB itself (a viewing cut
    // short between its two steps): then the rename would change nothing,
    // and the second name is simply taken away.
    std::error_code ec;
    if (std::filesystem::equivalent(fsPath(bki), fsPath(mdb), ec) && !ec) {
        if (!QFile::remove(bki))
            return false;
        syncFolder(mdb);
        return true;
    }
    // The archive's copy goes with the rename: it is only a copy.
    return renameOver(bki, mdb);
}

HistoryArchive::Result HistoryArchive::EliminarDadosHistoricos()
{
    if (EmVisualizacao()) {
        if (m_dialogs.message(TextoSomenteVisualizacao(), Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation,
                              Titulo) != Dialogs::Answer::Yes)
            return Result::Nothing;
        return volta() ? Result::Done : recusa();
    }
    if (m_dialogs.message(TextoConfirmaLimpar(), Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, Titulo) !=
        Dialogs::Answer::Yes)
        return Result::Nothing;

    const QString mdb = caminho(Files::HistoryDb);
    const QString ini = caminho(Files::HistoryEmpty);
    if (!QFileInfo(mdb).isFile() || !QFileInfo(ini).isFile() || !podeTrocar({mdb, ini}))
        return recusa();
    if (antesDeTrocar)
        antesDeTrocar();

    // A name no file has yet: an archive already there stays as it is.
    const QDateTime now = m_clock.now();
    QString archive;
    for (int n = 1; archive.isEmpty() || QFileInfo::exists(archive); ++n)
        archive = caminho(NomeArquivo(now, n));
    if (!secondName(mdb, archive))
        return recusa();
    Maintenance::Health health = Maintenance::Health::Sound;
    if (!Maintenance::replaceByCopy(ini, mdb, nullptr, &health)) {
        // The history keeps its one name; the archive's name goes again.
        QFile::remove(archive);
        return recusa();
    }
    m_dialogs.inform(TextoArquivado(), Dialogs::Icon::Exclamation, Titulo);
    return Result::Done;
}

HistoryArchive::Result HistoryArchive::VisualizarDadosEliminados()
{
    const QString chosen = EscolheArquivo(m_dialogs, QString(), QStringLiteral("*.HST|*.HST|*.*|*.*"),
                                          QStringLiteral("HST"), 0);
    if (chosen.isEmpty())
        return Result::Nothing;
    if (!NomeValido(chosen) || !isHistory(chosen)) {
        m_dialogs.inform(TextoInvalido(), Dialogs::Icon::Exclamation, Titulo);
        return Result::Invalid;
    }
    const Files::HistoryDatabases h = Files::historyDatabases(QDir(m_folder));
    if (!podeTrocar({h.view, h.write}))
        return recusa();
    if (antesDeTrocar)
        antesDeTrocar();
    // The current history is put aside once; a second archive viewed only
    // replaces the copy of the first.
    QString mark;
    if (!h.archiveInView) {
        mark = QDir(m_folder).filePath(Files::HistoryArchiveMark);
        if (!secondName(h.view, mark))
            return recusa();
    }
    Maintenance::Health health = Maintenance::Health::Sound;
    if (!Maintenance::replaceByCopy(chosen, h.view, nullptr, &health)) {
        if (!mark.isEmpty())
            QFile::remove(mark);
        if (health == Maintenance::Health::Damaged || health == Maintenance::Health::Empty) {
            m_dialogs.inform(TextoInvalido(), Dialogs::Icon::Exclamation, Titulo);
            return Result::Invalid;
        }
        return recusa();
    }
    return Result::Done;
}

HistoryArchive::Result HistoryArchive::VoltarHistoricoAtual()
{
    if (!EmVisualizacao())
        return Result::Nothing;
    return volta() ? Result::Done : recusa();
}
