#include "core/helpers.h"

#include "core/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QStorageInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int UltimoErro = 0;

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Position (from 1) of find in t searched from position start (from 1); 0
// when not found or when start lies beyond the end of t.
int posicao(int start, const QString &t, const QString &find)
{
    if (start < 1)
        start = 1;
    if (start > t.size())
        return 0;
    // Converts between counting from 1 and Qt's counting from 0: "b" in "abcabc" from position 3
    // is searched from index 2, found at index 4 and returned as 5.
    const qsizetype i = t.indexOf(find, start - 1);
    return i < 0 ? 0 : int(i) + 1;
}

// Characters s to e (from 1, inclusive) of t; positions outside t are dropped.
QString caracteres(const QString &t, int s, int e)
{
    if (s < 1)
        s = 1;
    if (e > t.size())
        e = int(t.size());
    if (e < s)
        return {};
    // For "abcdef", 2 to 4 becomes mid(1, 3), which is "bcd".
    return t.mid(s - 1, e - s + 1);
}

// File error numbers, after the failed system call's errno.
enum : int {
    // These numbers are keys into the message tables below. 57 and 67 have no entry in
    // TextoErroArquivo and get their wording from TextoErroPadrao.
    ErrArquivoNaoEncontrado = 53,
    ErrIO = 57,
    ErrDiscoCheio = 61,
    ErrMuitosArquivos = 67,
    ErrDispositivo = 68,
    ErrPermissao = 70,
    ErrLeitura = 71,
    ErrAcesso = 75,
    ErrCaminho = 76,
};

int erroDeAbertura(int err, const QString &path, bool forReading)
{
    switch (err) {
    case ENOENT:
        // The system gives ENOENT for a missing file and for a missing folder alike, so the folder
        // is looked up to tell 53 from 76. A write creates the file, so there only the path can be
        // missing.
        if (forReading && QFileInfo(path).absoluteDir().exists())
            return ErrArquivoNaoEncontrado;
        return ErrCaminho;
    case ENOTDIR:
        return ErrCaminho;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return ErrPermissao;
    case ENOSPC:
    case EDQUOT:
        return ErrDiscoCheio;
    case EMFILE:
    case ENFILE:
        return ErrMuitosArquivos;
    case ENXIO:
    case ENODEV:
        return ErrDispositivo;
    case EIO:
        return forReading ? ErrLeitura : ErrIO;
    default:
        return ErrAcesso; // EISDIR, ENAMETOOLONG, ELOOP, EINVAL...
    }
}

int erroDeEscrita(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    // Reaching a file size limit is reported as a full disk.
    case EFBIG:
        return ErrDiscoCheio;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrPermissao;
    default:
        return ErrIO;
    }
}

QByteArray caminhoLocal(const QString &path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// Reads the whole file. On failure returns the error number and leaves in
// data what was read before the failure.
int leArquivo(const QString &path, QByteArray &data)
{
    data.clear();
    // A null character would end the path early in the system call and open some other file.
    if (path.trimmed().isEmpty() || path.contains(QChar(0)))
        return ErrAcesso;
    const QByteArray local = caminhoLocal(path);
    int fd;
    do {
        // A signal may interrupt the call before it opens anything, so it is simply tried again.
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return erroDeAbertura(errno, path, true);
    int result = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Each block is added as it arrives, so the part before a failure is there for
            // linhasCompletas.
            data.append(buffer, n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // A folder can be opened for reading and fails only here; it is reported as a bad path,
        // not as a disk error.
        result = errno == EISDIR ? ErrAcesso : ErrLeitura;
        break;
    }
    ::close(fd);
    return result;
}

// Text from the file's bytes: UTF-8 (a leading byte-order mark is dropped);
// bytes that are not UTF-8, as written by older stations, are taken as
// Latin-1 so that nothing is lost.
QString texto(const QByteArray &data)
{
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    // One wrong byte turns the whole text to Latin-1, not just that byte: a lone E9 reads as "é",
    // but a C3 A9 elsewhere in the same file then reads as two characters.
    if (utf8.hasError())
        s = QString::fromLatin1(bytes);
    return s;
}

// The lines of a text; a line ends at CR LF, at a CR alone or at a LF alone.
// A final line end does not start another line.
QStringList linhas(const QString &s)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        out << s.mid(start, i - start);
        // The LF of a CR LF pair is skipped so that the pair ends one line, not two: "a\r\n\r\nb"
        // gives "a", an empty line and "b".
        if (c == QLatin1Char('\r') && i + 1 < n && s.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        out << s.mid(start);
    return out;
}

// The lines of data that were complete (ended by a line end) when reading
// failed part way.
QStringList linhasCompletas(const QByteArray &data)
{
    // The later of the two line-end characters marks where complete text stops; a half-read line
    // after it is dropped.
    const qsizetype last = std::max(data.lastIndexOf('\n'), data.lastIndexOf('\r'));
    if (last < 0)
        return {};
    return linhas(texto(data.left(last + 1)));
}

} // namespace

// ---- Texts ----

QString EntreAspas(const QString &t)
{
    QString inner = t;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString ComAspas(const QString &t)
{
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString Substitui(const QString &t, const QString &find, const QString &repl)
{
    // An empty text is found at every position, so the loop below would never end.
    if (find.isEmpty())
        return t;
    QString r = t;
    qsizetype p = r.indexOf(find);
    while (p >= 0) {
        r.replace(p, find.size(), repl);
        // The search goes on after the inserted text, so a replacement that contains find is not
        // replaced again: "a" to "aa" turns "aba" into "aabaa".
        p = r.indexOf(find, p + repl.size());
    }
    return r;
}

QString CampoCsv(const QString &t, int n)
{
    if (n < 1)
        n = 1;
    const qsizetype len = t.size();
    qsizetype start = 0; // index of the field's first character
    for (int field = 1;; ++field) {
        if (start >= len)
            return {};
        const bool quoted = t.at(start) == QLatin1Char('"');
        qsizetype end;  // index one past the field's last character
        qsizetype next; // index of the comma ending the field, or -1
        bool doubled = false; // the field holds a doubled quote
        if (quoted) {
            qsizetype close = t.indexOf(QLatin1Char('"'), start + 1);
            while (close >= 0 && close + 1 < len && t.at(close + 1) == QLatin1Char('"')) {
                doubled = true;
                close = t.indexOf(QLatin1Char('"'), close + 2);
            }
            end = close < 0 ? len : close;
            next = close < 0 ? -1 : t.indexOf(QLatin1Char(','), close);
        } else {
            next = t.indexOf(QLatin1Char(','), start);
            end = next < 0 ? len : next;
        }
        if (field == n) {
            const qsizetype from = quoted ? start + 1 : start;
            QString f = t.mid(from, end - from);
            if (doubled)
                f.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            return f;
        }
        if (next < 0)
            return {};
        start = next + 1;
    }
}

QString SubstituiCampo(const QString &t, const QString &value, int n)
{
    if (n < 1)
        n = 1;
    const qsizetype first = t.indexOf(QLatin1Char(','));
    // A text without a comma is returned as it is, even for field 1.
    if (first < 0)
        return t;
    if (n == 1)
        return value + t.mid(first);
    // c1: the (n-1)-th comma; c2: the comma after it.
    qsizetype c1 = first;
    // In "a,b,c" with n = 2 the loop does not run: c1 stays at index 1, c2 is 3, and the value X
    // gives "a,X,c".
    for (int k = 2; k < n; ++k) {
        const qsizetype c = t.indexOf(QLatin1Char(','), c1 + 1);
        // With fewer than n fields the last one is replaced: "a,b" with n = 5 becomes "a,X".
        if (c < 0)
            return t.left(c1 + 1) + value;
        c1 = c;
    }
    const qsizetype c2 = t.indexOf(QLatin1Char(','), c1 + 1);
    if (c2 < 0)
        return t.left(c1 + 1) + value;
    return t.left(c1 + 1) + value + t.mid(c2);
}

QString ExtraiEntre(int start, const QString &t, const QString &a, const QString &b)
{
    // s becomes the position just after a, or stays at start when a is empty or not found. For
    // "x=[ab];" between "[" and "]", s is 4, "]" is found at 6, e is 5 and the result is "ab".
    int s = a.isEmpty() ? 0 : posicao(start, t, a);
    s = s == 0 ? start : s + int(a.size());
    int e;
    if (b.isEmpty() || !t.contains(b))
        e = int(t.size());
    else
        e = posicao(s + 1, t, b) - 1;
    // When b occurs only before the stretch searched, posicao gives 0 and e is -1, which ends here
    // as an empty text.
    if (e < start)
        return {};
    if (e - s + 1 < 0)
        return QStringLiteral("Err");
    return caracteres(t, s, e);
}

int ContaOcorrencias(int start, const QString &t, const QString &find)
{
    // An empty find would match at the same position for ever.
    if (find.isEmpty())
        return 0;
    if (start < 1)
        start = 1;
    int count = 0;
    int p = posicao(start, t, find);
    while (p > 0) {
        ++count;
        // Counting resumes after the match, so matches do not overlap: "aa" occurs twice in
        // "aaaa".
        p = posicao(p + int(find.size()), t, find);
    }
    return count;
}

QString LinhaDoTexto(const QString &t, int &n)
{
    int s = 1;
    if (n >= 2) {
        int from = 2;
        for (int k = 1; k < n; ++k) {
            const int p = posicao(from, t, CrLf);
            if (p == 0) {
                // n is also an output: asked for a line past the end, it is set to the number of
                // lines. "ab\r\ncd" with n = 5 returns an empty text and n = 2.
                n = int(t.count(CrLf)) + 1;
                return {};
            }
            s = p;
            from = p + 1;
        }
    }
    int e = posicao(s + 1, t, CrLf);
    if (e == 0)
        e = int(t.size());
    if (posicao(s, t, CrLf) == s)
        s += 2;
    return caracteres(t, s, e - 1);
}

// Cuts or fills on the right to length; only the first character of pad is used, so "ab" to 5 with
// "0-" gives "ab000". A negative length gives an empty text.
QString AjustaTamanho(const QString &t, int length, const QString &pad)
{
    if (length < t.size())
        return t.left(std::max(length, 0));
    if (pad.isEmpty())
        return t;
    return t + QString(length - t.size(), pad.at(0));
}

QString NomeArquivo(const QString &path, int mode)
{
    // The extension starts at the first dot, not the last: "rel.tar.gz" has the extension "tar.gz"
    // in mode 2 and the name "rel" in mode 1. Any other mode keeps the whole file name.
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (mode == 2)
        return dot < 0 ? QString() : path.mid(dot + 1);
    // Stored paths may come from a station that wrote "\" separators.
    const QString p = mode == 1 && dot >= 0 ? path.left(dot) : path;
    const qsizetype slash = std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
    return p.mid(slash + 1);
}

QString NomeLivre(const QString &path)
{
    // The base name comes without its folder, so the checks and the returned name are relative to
    // the current folder.
    const QString base = NomeArquivo(path, 1);
    const QString ext = NomeArquivo(path, 2);
    const auto candidato = [&](qint64 k) { return base + QString::number(k) + QLatin1Char('.') + ext; };
    const auto existe = [&](qint64 k) { return QFileInfo::exists(candidato(k)); };

    for (int k = 0; k <= 3; ++k)
        if (!existe(k))
            return candidato(k);
    // Doubles up to a number that is free, so a long series is not tested one by one.
    qint64 m = 4;
    while (existe(m))
        m *= 2;
    // Steps of halving size then close in on the end of the series, up from a used number and down
    // from a free one. With 0 to 5 used, m stops at 8 and k goes 8, 4, 6, 5; 5 is used, so the
    // result is 6.
    qint64 k = 0;
    while (m >= 1) {
        if (existe(k))
            k += m;
        else
            k -= m;
        m /= 2;
    }
    if (existe(k))
        ++k;
    return candidato(k);
}

// ---- Files ----

namespace {

// Writes all of bytes to fd; 0, or the error number of the failed write.
int escreveTudo(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return erroDeEscrita(errno);
        }
        // A write may take only part of the bytes; the next one continues where it stopped.
        done += w;
    }
    return 0;
}

// Replaces the file at local with bytes: the new text is written to a file
// beside it and renamed over it once complete, so a failed write (a full
// disk, a size limit) leaves the old file whole. A link is followed: the
// file it names is the one replaced, and a replaced file keeps its
// permissions. Returns the error number, 0, or -1 when the file is not a
// plain one or no new file can be made beside it; the caller then writes
// in place.
int substituiArquivo(const QByteArray &local, const QByteArray &bytes)
{
    struct stat st;
    const bool existe = ::stat(local.constData(), &st) == 0;
    if (existe && !S_ISREG(st.st_mode))
        return -1;
    QByteArray alvo = local;
    if (existe) {
        // rename would replace the link itself, so the real path of the file it names is used.
        // realpath allocates the result, which is freed once copied.
        char *real = ::realpath(local.constData(), nullptr);
        if (!real)
            return -1;
        alvo = QByteArray(real);
        ::free(real);
    }
    const qsizetype barra = alvo.lastIndexOf('/');
    // The new file goes in the same folder because rename cannot cross file systems.
    const QByteArray pasta = barra < 0 ? QByteArray() : alvo.left(barra + 1);
    const QByteArray nome = alvo.mid(barra + 1);
    static unsigned serie = 0;
    QByteArray novo;
    int fd = -1;
    for (int tentativa = 0; tentativa < 100 && fd < 0; ++tentativa) {
        // The process number and a running counter keep names apart between processes and calls:
        // "dados/rel.txt" in process 123 first gives "dados/.rel.txt.123.1". O_EXCL refuses a name
        // already there, and the loop takes the next.
        novo = pasta + '.' + nome + '.' + QByteArray::number(qint64(::getpid())) + '.' + QByteArray::number(++serie);
        do {
            fd = ::open(novo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    int result = 0;
    // Set after opening, because the process's umask would trim the permissions given to open.
    if (existe)
        ::fchmod(fd, st.st_mode & 07777);
    result = escreveTudo(fd, bytes);
    // The contents must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file. EINVAL means the file cannot be synced at all and is not a failed write.
    if (result == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        result = erroDeEscrita(errno);
    if (::close(fd) != 0 && result == 0 && errno != EINTR)
        result = erroDeEscrita(errno);
    // Only a complete, closed file takes over the old name; after any failure the new one is
    // removed below.
    if (result == 0 && ::rename(novo.constData(), alvo.constData()) != 0)
        result = erroDeEscrita(errno);
    if (result != 0)
        ::unlink(novo.constData());
    return result;
}

} // namespace

void GravaTexto(const QString &path, const QString &text, int append)
{
    if (path.trimmed().isEmpty() || path.contains(QChar(0))) {
        UltimoErro = ErrAcesso;
        return;
    }
    const QByteArray local = caminhoLocal(path);
    // A line end is always added, so an empty text still writes CR LF.
    const QByteArray bytes = (text + CrLf).toUtf8();
    if (append == 0) {
        const int replaced = substituiArquivo(local, bytes);
        // From 0 up the replacement was tried and its result stands, error or not; only -1 goes on
        // to write in place.
        if (replaced >= 0) {
            UltimoErro = replaced;
            return;
        }
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append == 0 ? O_TRUNC : O_APPEND);
    int fd;
    do {
        fd = ::open(local.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        UltimoErro = erroDeAbertura(errno, path, false);
        return;
    }
    // An append adds a whole line or nothing: a write cut short (a full
    // disk, a size limit) is taken back to the size the file had, so the
    // next line never starts in the middle of this one.
    struct stat st;
    // before stays -1 for an overwrite and for anything but a plain file, and then nothing is
    // taken back.
    const off_t before = append != 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    int result = escreveTudo(fd, bytes);
    if (result != 0 && before >= 0) {
        while (::ftruncate(fd, before) != 0 && errno == EINTR) {
        }
    }
    if (::close(fd) != 0 && result == 0 && errno != EINTR) {
        result = erroDeEscrita(errno);
        // The line may not have reached the file whole (a network file
        // system reports it here).
        if (before >= 0) {
            // The descriptor is gone after close, so the file is cut back by its path.
            while (::truncate(local.constData(), before) != 0 && errno == EINTR) {
            }
        }
    }
    UltimoErro = result;
}

// Lines are added after those already in list. When reading fails part way, the complete lines
// read so far are still added and UltimoErro tells of the failure.
void CarregaLista(const QString &path, QStringList &list)
{
    QByteArray data;
    const int err = leArquivo(path, data);
    list << (err == 0 ? linhas(texto(data)) : linhasCompletas(data));
    UltimoErro = err;
}

// Unlike CarregaLista, gives nothing after a failure. Line ends come out as CR LF and the final
// one is dropped: "a\nb\n" becomes "a\r\nb". An empty result may be an empty file, so UltimoErro
// must be checked.
QString LeTexto(const QString &path)
{
    QByteArray data;
    UltimoErro = leArquivo(path, data);
    if (UltimoErro != 0)
        return {};
    return linhas(texto(data)).join(CrLf);
}

// Gives -1 when the space cannot be told, which keeps it apart from 0, a full disk.
qint64 EspacoLivre(const QString &path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return -1;
    QStorageInfo info(p);
    if (!info.isValid() || !info.isReady())
        return -1;
    const qint64 free = info.bytesAvailable();
    return free < 0 ? -1 : free;
}

// ---- Error messages ----

QString TextoErroArquivo(int number)
{
    // An empty result means the number is not listed here; MensagemErroArquivo then turns to
    // TextoErroPadrao.
    switch (number) {
    case 53: return QStringLiteral("Arquivo não encontrado.");
    case 61: return QStringLiteral("Disco cheio.");
    case 64: return QStringLiteral("Nome do arquivo errado.");
    case 68: return QStringLiteral("Dispositivo não disponível.");
    case 70: return QStringLiteral("Permissão negada.");
    case 71: return QStringLiteral("Erro de leitura no disco.");
    case 74: return QStringLiteral("O nome não pode ser renomeado\r\ncom drive diferente.");
    case 75: return QStringLiteral("Caminho ou arquivo especificado inválido.");
    case 76: return QStringLiteral("Caminho não encontrado.");
    default: return {};
    }
}

QString TextoErroPorta(int number)
{
    switch (number) {
    case 8000: return QStringLiteral("Operação não válida enquanto a porta estiver em uso");
    case 8001: return QStringLiteral("Timeout value must be greater than zero");
    case 8002: return QStringLiteral("Número da porta inválido");
    case 8003: return QStringLiteral("Propriedade disponível somente em tempo de execução");
    case 8004: return QStringLiteral("Propriedade é lida somente em tempo de execução");
    case 8005: return QStringLiteral("Porta já esta em uso");
    case 8006: return QStringLiteral("O dispositivo especificado não é válido\rou não está disponível.");
    case 8007: return QStringLiteral("Baud rate não existe");
    case 8008: return QStringLiteral("O tamanho do byte especificado não é válido");
    case 8009: return QStringLiteral("The default parameters are in error");
    case 8010: return QStringLiteral("A porta especificada não esta disponível\r(bloqueada por outro programa).");
    case 8011: return QStringLiteral("The function cannot allocate the queues");
    case 8012: return QStringLiteral("O dispositivo não esta aberto");
    case 8013: return QStringLiteral("O dispositivo já esta aberto");
    case 8014: return QStringLiteral("Could not enable comm notification");
    case 8015: return QStringLiteral("não foi possível acertar o estado da COM");
    case 8016: return QStringLiteral("Could not set comm event mask");
    case 8018: return QStringLiteral("Uma porta de comunicação válida deve ser selecionada");
    case 8019: return QStringLiteral("Device busy");
    case 8020: return QStringLiteral("Erro de leitura no dispositivo da COM");
    default: return {};
    }
}

QString TextoErroPadrao(int number)
{
    // Built on the first call and kept; a number outside it gives "Erro " and the number.
    static const QHash<int, QString> textos = {
        {3, QStringLiteral("Return sem GoSub")},
        {5, QStringLiteral("Chamada de procedimento ou argumento inválido")},
        {6, QStringLiteral("Estouro")},
        {7, QStringLiteral("Memória insuficiente")},
        {9, QStringLiteral("Subscrito fora do intervalo")},
        {11, QStringLiteral("Divisão por zero")},
        {13, QStringLiteral("Tipos incompatíveis")},
        {28, QStringLiteral("Espaço de pilha insuficiente")},
        {52, QStringLiteral("Nome ou número de arquivo incorreto")},
        {53, QStringLiteral("Arquivo não encontrado")},
        {54, QStringLiteral("Modo de arquivo incorreto")},
        {55, QStringLiteral("Arquivo já aberto")},
        {57, QStringLiteral("Erro de E/S no dispositivo")},
        {58, QStringLiteral("Arquivo já existe")},
        {59, QStringLiteral("Comprimento de registro incorreto")},
        {61, QStringLiteral("Disco cheio")},
        {62, QStringLiteral("Entrada após o final do arquivo")},
        {63, QStringLiteral("Número de registro incorreto")},
        {67, QStringLiteral("Excesso de arquivos")},
        {68, QStringLiteral("Dispositivo não disponível")},
        {70, QStringLiteral("Permissão negada")},
        {71, QStringLiteral("Disco não está pronto")},
        {74, QStringLiteral("Impossível renomear com unidade diferente")},
        {75, QStringLiteral("Erro de acesso ao caminho/arquivo")},
        {76, QStringLiteral("Caminho não encontrado")},
        {91, QStringLiteral("Variável de objeto ou variável de bloco With não definida")},
        {94, QStringLiteral("Uso inválido de Null")},
    };
    const auto it = textos.constFind(number);
    if (it != textos.constEnd())
        return *it;
    return QStringLiteral("Erro ") + QString::number(number);
}

void MensagemErroArquivo(Dialogs &dialogs)
{
    QString text = TextoErroArquivo(UltimoErro);
    if (text.isEmpty())
        text = TextoErroPadrao(UltimoErro);
    dialogs.inform(text, Dialogs::Icon::Exclamation, QStringLiteral("Erro de Disco"));
}

void MensagemErroPorta(Dialogs &dialogs)
{
    const QString listed = TextoErroPorta(UltimoErro);
    const QString title = QStringLiteral("ERRO na Porta de Comunicação");
    // 8017 lies in TrataErro's port range but has no text of its own, so it is shown as "Erro
    // 8017" without an icon.
    if (listed.isEmpty())
        dialogs.inform(TextoErroPadrao(UltimoErro), Dialogs::Icon::None, title);
    else
        dialogs.inform(listed, Dialogs::Icon::Exclamation, title);
}

void TrataErro(Dialogs &dialogs)
{
    const int n = UltimoErro;
    if (n == 0)
        return;
    // The number alone picks the wording: 8000 to 8020 for the port, 48 to 76 for files, the rest
    // from the standard table. 0 shows nothing.
    if (n >= 8000 && n <= 8020)
        MensagemErroPorta(dialogs);
    else if (n >= 48 && n <= 76)
        MensagemErroArquivo(dialogs);
    else
        dialogs.inform(TextoErroPadrao(n), Dialogs::Icon::None, QStringLiteral(" ERRO"));
}

// ---- File dialog ----

QString EscolheArquivo(Dialogs &dialogs, const QString &proposedName, const QString &filter,
                       const QString &defaultExtension, int mode)
{
    const bool save = mode == 1;
    const QString chosen = dialogs.file(save ? Dialogs::FileMode::Save : Dialogs::FileMode::Open, QString(),
                                        proposedName, filter, defaultExtension);
    // Keeping the proposed name counts as no choice, the same as cancelling.
    if (chosen.isEmpty() || chosen == proposedName)
        return {};
    if (save && QFileInfo::exists(chosen)) {
        const Dialogs::Answer a =
            dialogs.message(chosen + CrLf + QStringLiteral("Este arquivo já existe, deseja substituí-lo?"),
                            Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, QString());
        // Anything but Yes, a closed message included, gives up the choice.
        if (a != Dialogs::Answer::Yes)
            return {};
    }
    return chosen;
}

// ---- Numbers and drawing ----

int DiasDoMes(int month, int year)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        // 2024 and 2000 have 29 days, 1900 has 28.
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        // 0 marks a month outside 1 to 12.
        return 0;
    }
}

double Interpola(double x, double x1, double x2, double y1, double y2)
{
    // Equal x1 and x2 would divide by zero; x comes back unchanged.
    if (x2 == x1)
        return x;
    // x = 5 between 0 and 10 with y from 20 to 40 gives 30. x is not held to the range: 15 gives
    // 50.
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

namespace {
void canetaPreta(QPainter &surface)
{
    // Only colour and style change; the width set by the caller is kept. Callers save and restore
    // the painter around it.
    QPen pen = surface.pen();
    pen.setColor(Qt::black);
    pen.setStyle(Qt::SolidLine);
    surface.setPen(pen);
}
} // namespace

void LinhaVertical(QPainter &surface, double x, double y, double length)
{
    surface.save();
    canetaPreta(surface);
    surface.drawLine(QLineF(x, y, x, y + length));
    surface.restore();
}

void LinhaHorizontal(QPainter &surface, double x, double y, double length)
{
    surface.save();
    canetaPreta(surface);
    surface.drawLine(QLineF(x, y, x + length, y));
    surface.restore();
}

void Retangulo(QPainter &surface, double x, double y, double width, double height)
{
    surface.save();
    canetaPreta(surface);
    // Draws the outline only, whatever brush the painter had.
    surface.setBrush(Qt::NoBrush);
    surface.drawRect(QRectF(x, y, width, height));
    surface.restore();
}

// ---- Keyboard ----

bool LimitaTexto(LimiteTexto &box, int maxLength, int keyCode)
{
    const int k = keyCode;
    // Tab and Backtab (9) move the focus on; they are never typed into the box.
    const bool passa = k == 9 || k == 13 || (k >= 16 && k <= 20) || k == 27 || (k >= 33 && k <= 40) || k == 45 || k == 46
                       || (k >= 91 && k <= 93) || (k >= 112 && k <= 123) || k == 144 || k == 145;
    // Keys that type nothing, such as arrows, Delete and F1 to F12, leave the box alone even when
    // it is over the limit.
    if (passa)
        return true;
    // One place is kept for the character that follows: with maxLength 10 a text of 10 is cut to 9
    // and typing makes it 10 again. 1 and below leave nothing.
    const int limite = maxLength < 1 ? 0 : maxLength - 1;
    // Any selection empties the whole text, not just the selected part, so the cut below then
    // finds nothing to do.
    if (box.hasSelection) {
        box.text.clear();
        box.hasSelection = false;
        box.caret = 0;
    }
    // Backspace (8) shortens the text by itself and is not cut first.
    if (k != 8 && box.text.size() > limite) {
        box.beep = true;
        box.text.truncate(limite);
        box.caret = limite;
    }
    return false;
}

double ValorNumerico(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const int start = i;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    bool digits = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double v = text.mid(start, i - start).toDouble(&ok);
    return ok ? v : 0;
}
