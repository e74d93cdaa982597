#include "core/station.h"

#include "core/database.h"
#include "core/demopages.h"
#include "core/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <cmath>

// Q_INIT_RESOURCE declares a function and so cannot be used inside a namespace; this wrapper stays
// outside Station for that reason. The explicit call is what registers the resource when the code
// is linked from a static library.
static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace Station {

// Follows the XDG rule for user data: the variable when it is set and not empty, else .local/share
// under the home folder. With the variable unset and a home of /home/op the result is
// /home/op/.local/share/veltrix.
QString defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("veltrix"));
}

// The configuration database alone decides whether a folder holds a station.
bool exists(const QString &dir) { return QFileInfo::exists(QDir(dir).filePath(Files::ConfigDb)); }

QString schema(const QString &name)
{
    initSchemaResource();
    // The name goes straight into the resource path: "vtrg" reads :/schema/vtrg.sql. A name with
    // no such resource gives a null string and no error text.
    QFile f(QStringLiteral(":/schema/%1.sql").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool createDatabase(const QString &path, const QString &schemaName, QString *error)
{
    // Refusing an existing file also protects it from the removal below, which is meant for a file
    // this call began.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("O arquivo %1 já existe.").arg(path);
        return false;
    }
    Database db;
    if (!db.open(path, true) || !db.execScript(schema(schemaName))) {
        // The error text is read before close(), and the database is closed before its half-made
        // file is removed, since some systems refuse to delete an open file.
        if (error)
            *error = QStringLiteral("Não foi possível criar %1: %2").arg(path, db.lastError());
        db.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

// Folds the five flags, in order, into one number from 0 to 30010. Each flag adds a different
// amount depending on its position and state, so swapping two unequal flags changes the sums too.
// The product stays below one million, far from int overflow.
int checkValue(bool a1, bool a2, bool a3, bool a4, bool a5)
{
    const bool flags[5] = {a1, a2, a3, a4, a5};
    int v = 4729;
    // With all flags false, v goes 4729, 26558, 13009, 13149, 17494 and ends at 2139. The first
    // step is (4729 * 31 + 3) % 30011 = 146602 % 30011 = 26558.
    for (int i = 0; i < 5; ++i)
        v = (v * 31 + (flags[i] ? 7 + i * 13 : 3 + i * 5)) % 30011;
    return v;
}

namespace {

// Runs one statement once per row; a row must hold its values in the order of the statement's
// question marks. The first refused row undoes the whole call, but rows committed by earlier calls
// stay, which is why create() deletes the files after a failure.
bool fill(Database &db, const QString &sql, const QList<QVariantList> &rows, QString *error)
{
    // One transaction: with synchronous writes every lone insert would wait
    // for the disk.
    db.exec(QStringLiteral("BEGIN"));
    for (const QVariantList &r : rows)
        if (!db.exec(sql, r)) {
            // Copied before ROLLBACK, which is itself a statement on the same connection.
            if (error)
                *error = db.lastError();
            db.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    return db.exec(QStringLiteral("COMMIT"));
}

// The demonstration's controllers, all on a direct line at COM1 where the
// simulator qdvsim plays them (its settings go to qdvsim.conf beside the
// databases).
struct DemoTag {
    int tipo; // 0 variable, 1 parameter
    // Counted from 0; the names made from it for the tables and the simulator count from 1.
    int pbloco;
    // Titles, descriptions and the controller's place name hold accented letters and are read as
    // UTF-8; the station, identifier and simulator texts are plain ASCII and are read as Latin-1.
    const char *titulo;
    const char *desc;
    const char *sim; // how the simulator moves the value
};
struct DemoController {
    const char *local;
    const char *estacao;
    const char *ident;
    int qtdVar, qtdPar;
    int tipoVarredura, periodo;
    QList<DemoTag> tags;
};

const QList<DemoController> &demoControllers()
{
    static const QList<DemoController> list = {
        {"Elevatória Norte", "B", "7391", 16, 16, 1, 0,
         {{0, 0, "Nível", "Nível do poço (m)", "sine 2.5 1.5 300"},
          {0, 1, "Pressão", "Pressão de recalque (bar)", "walk 4.2 0.05 3 6"},
          {0, 2, "Vazão", "Vazão de saída (m3/h)", "sine 60 45 240"},
          {0, 3, "Temperatura", "Temperatura do motor (C)", "sine 48 6 900"},
          {1, 0, "Nível máximo", "Nível de desligamento (m)", "4"},
          {1, 1, "Nível mínimo", "Nível de partida (m)", "1"}}},
        {"Reservatório Central", "C", "2040", 8, 8, 1, 0,
         {{0, 0, "Nível", "Nível do reservatório (%)", "sine 60 25 1200"},
          {0, 1, "Vazão de entrada", "Vazão de entrada (l/s)", "walk 35 1 0 80"},
          // The level's high alarm row (demopages.cpp) is at this setting.
          {1, 0, "Alarme alto", "Nível de alarme alto (%)", "80"}}},
        {"Captação Rio Claro", "D", "5123", 12, 10, 1, 0,
         {{0, 0, "Turbidez", "Turbidez da água bruta (NTU)", "walk 12 0.5 2 40"},
          {0, 1, "Corrente", "Corrente da bomba (A)", "sine 31 2 180"},
          {1, 0, "Tempo de lavagem", "Tempo de lavagem do filtro (min)", "15"}}},
    };
    return list;
}

bool fillDemoControllers(Database &db, QString *error)
{
    const QString descr = QStringLiteral("Localização:\r\nTipo:\r\nDescrição:\r\nObs.:\r\n");
    // noQdv restarts nothing and noTag runs on across controllers: the first has six tags,
    // numbered 1 to 6, the second gets 7 to 9 and the third 10 to 12.
    int noQdv = 0, noTag = 0;
    for (const DemoController &c : demoControllers()) {
        ++noQdv;
        // The three inserts are joined by ||, so the first failure skips the rest and its error
        // text is the one returned.
        if (!fill(db,
                  QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\","
                                 "\"Fone\",\"Descrição\",\"QtdVar\",\"QtdPar\",\"QtdHist\") VALUES (?,?,?,?,?,?,?,?,?)"),
                  {{noQdv, QString::fromUtf8(c.local), QString::fromLatin1(c.estacao), QString::fromLatin1(c.ident),
                    QString(), descr, c.qtdVar, c.qtdPar, 959}},
                  error) ||
            // COM1, 9600 bit/s, no parity, 8 data bits, 1 stop bit, echo on, direct line, tone.
            !fill(db,
                  QStringLiteral("INSERT INTO \"VarSettings\" (\"NoQDV\",\"COM\",\"Velocidade\",\"Paridade\",\"Bit\","
                                 "\"StopBit\",\"Echo\",\"Modo\",\"Pulso\") VALUES (?,?,?,?,?,?,?,?,?)"),
                  {{noQdv, 0, 2, 0, 1, 0, 0, 0, 0}}, error) ||
            !fill(db,
                  QStringLiteral("INSERT INTO \"Varredura\" (\"NoQDV\",\"Tipo\",\"Periodo\",\"Dom\",\"Seg\",\"Ter\","
                                 "\"Qua\",\"Qui\",\"Sex\",\"Sab\",\"Rede\") VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                  {{noQdv, c.tipoVarredura, c.periodo, true, true, true, true, true, true, true, false}}, error))
            return false;
        for (const DemoTag &t : c.tags) {
            ++noTag;
            // A letter for the type and the position from 1, padded to two digits: a variable with
            // pbloco 0 becomes V01, a parameter with pbloco 1 becomes P02.
            const QString orig = QStringLiteral("%1%2").arg(t.tipo == 0 ? QLatin1Char('V') : QLatin1Char('P'))
                                     .arg(t.pbloco + 1, 2, 10, QLatin1Char('0'));
            // The tag's texts go to Tag and its place in the controller's memory to TipoQDV; the
            // same noTag in both rows ties them together.
            if (!fill(db,
                      QStringLiteral("INSERT INTO \"Tag\" (\"NoTag\",\"RefQDV\",\"TipoRelac\",\"TituloTag\",\"DescTag\") "
                                     "VALUES (?,?,?,?,?)"),
                      {{noTag, noQdv, t.tipo, QString::fromUtf8(t.titulo), QString::fromUtf8(t.desc)}}, error) ||
                !fill(db,
                      QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\",\"NoTag\",\"Tipo\",\"PBloco\",\"TituloOrig\","
                                     "\"UL\") VALUES (?,?,?,?,?,?)"),
                      {{noQdv, noTag, t.tipo, t.pbloco, orig, 0.0}}, error))
                return false;
        }
    }
    return true;
}

// The simulator's settings for the demonstration's controllers.
bool writeDemoSimulator(const QDir &dir, QString *error)
{
    QString conf = QStringLiteral("; qdvsim settings of the demonstration station (qdvsim --help)\n"
                                  "[line]\nspeed=9600\ndelay=30\n\n");
    int n = 0;
    for (const DemoController &c : demoControllers()) {
        // The first section reads [controller1], station=B, id=7391, vars=16, pars=16. The three
        // texts are replaced in a single arg() call, so a percent sign inside one of them is not
        // taken for a placeholder.
        conf += QStringLiteral("[controller%1]\nstation=%2\nid=%3\nname=%4\nvars=%5\npars=%6\nhistory=300\n")
                    .arg(++n)
                    .arg(QString::fromLatin1(c.estacao), QString::fromLatin1(c.ident), QString::fromUtf8(c.local))
                    .arg(c.qtdVar)
                    .arg(c.qtdPar);
        // Keys count from 1 without padding, unlike TituloOrig: the first controller gives
        // var1=sine 2.5 1.5 300 and par1=4. A parameter's text is just its fixed value.
        for (const DemoTag &t : c.tags)
            conf += QStringLiteral("%1%2=%3\n")
                        .arg(t.tipo == 0 ? QStringLiteral("var") : QStringLiteral("par"))
                        .arg(t.pbloco + 1)
                        .arg(QString::fromLatin1(t.sim));
        conf += QLatin1Char('\n');
    }
    QFile f(dir.filePath(QStringLiteral("qdvsim.conf")));
    // Truncate replaces whatever an earlier qdvsim.conf held, so no old sections remain after the
    // new ones.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(conf.toUtf8()) < 0) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar %1.").arg(f.fileName());
        return false;
    }
    return true;
}

// The demonstration's history: thirty days of the three controllers'
// history memories at their 10-minute period, the newest sample now, as
// downloads would have left them; the pointer stored is the one the
// simulator starts with (its first 300 registers), so the first download
// brings what the simulator has written since it started.
bool fillDemoHistory(const QString &path, QString *error)
{
    Database db;
    if (!db.open(path)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    constexpr int Periodo = 10;
    // 30 * 1440 / 10 gives 4320 samples per controller, 12960 rows for the three.
    constexpr int Amostras = 30 * 1440 / Periodo;
    // The 300 is the same count as history=300 in writeDemoSimulator(); change both together or
    // the stored pointer no longer fits the simulator's start.
    constexpr int PonteiroSimulador = 65 + 300;
    QDateTime ultima = QDateTime::currentDateTime();
    // Integer division cuts the time down to the period: 14:37:25 becomes 14:30:00.
    ultima.setTime(QTime(ultima.time().hour(), ultima.time().minute() / Periodo * Periodo));
    QList<QVariantList> registros;
    const int controladores = int(demoControllers().size());
    for (int no = 1; no <= controladores; ++no)
        for (int i = 0; i < Amostras; ++i) {
            // Six slow daily curves, two digits each, a different phase per controller.
            QString r;
            for (int c = 0; c < 6; ++c) {
                // Time in days: i = 144 is 144 * 10 / 1440 = 1.0, one full turn of the slow curve.
                const double dia = double(i) * Periodo / 1440.0;
                const double v = 50 + 35 * std::sin(2 * M_PI * (dia + 0.13 * c + 0.3 * no)) +
                                 8 * std::sin(2 * M_PI * dia * (5 + c));
                // The curves stay between 50 - 43 = 7 and 50 + 43 = 93, so two digits are enough,
                // and 7 is written 07. Controller 1, curve 0, sample 0 gives 50 + 35 * sin(0.6 pi)
                // = 83.29, written 83. Six curves make a register of 12 characters, which can be
                // split only because the width is fixed.
                r += QString::number(std::clamp(int(std::lround(v)), 1, 99)).rightJustified(2, QLatin1Char('0'));
            }
            registros << QVariantList{no, r};
        }
    QList<QVariantList> estados, graficos;
    // One row per controller in each list. Periodo here must be the period used to space the
    // samples above, as it is the stored spacing of the history.
    for (int no = 1; no <= controladores; ++no) {
        estados << QVariantList{no, ultima.toString(QString::fromLatin1(Storage::DateTimeFormat)), PonteiroSimulador};
        graficos << QVariantList{no, Periodo, 0};
    }
    // Three separate transactions, joined by && so that a failure leaves the following tables
    // unfilled and keeps its own error text.
    return fill(db, QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (?, ?)"), registros,
                error) &&
           fill(db, QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (?, ?, ?)"),
                estados, error) &&
           fill(db, QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", \"NoGraf\") VALUES (?, ?, ?)"),
                graficos, error);
}

// The demo's user "demo" (password "demo") with every right, stored as the
// users' window stores a password: an Argon2id hash string.
bool fillDemoUser(Database &db, QString *error)
{
    char hash[crypto_pwhash_STRBYTES];
    const char senha[] = "demo";
    if (sodium_init() < 0 || crypto_pwhash_str(hash, senha, sizeof senha - 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar a senha do usuário de demonstração.");
        return false;
    }
    return fill(db,
                QStringLiteral("INSERT INTO \"Senha\" (\"Nome\",\"Senha\",\"EditTela\",\"EditHist\",\"EnviarCmd\","
                               "\"ResetAvisos\",\"EditSenhas\",\"AcessoHist\") VALUES (?,?,?,?,?,?,?,?)"),
                {{QStringLiteral("demo"), QString::fromLatin1(hash), true, true, true, true, true, true}}, error);
}

bool fillConfig(const QString &path, bool demo, const QDir &dir, QString *error)
{
    Database db;
    if (!db.open(path)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    const QString geral = QStringLiteral(
        "INSERT INTO \"Geral\" (\"IniModem\",\"AddLeitura\",\"Tempoanim\",\"atualiza\",\"alarme\",\"Aviso1\","
        "\"acesso1\",\"acesso2\",\"acesso3\",\"acesso4\",\"acesso5\",\"Cas\",\"EditorBmp\") "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!fill(db, geral,
              {{QStringLiteral("AT"), true, 500.0, demo, false, false, false, false, false, false, false,
                checkValue(false, false, false, false, false), QString()}},
              error))
        return false;
    QList<QVariantList> slots;
    for (int i = 1; i <= 14; ++i)
        slots << QVariantList{i, QString(), QString(), false};
    if (demo) {
        // One active special command: a reading of the intake every five
        // minutes on working days, from 08:00 to 18:00.
        slots[0] = QVariantList{1, QStringLiteral("Leitura da captação em horário comercial"),
                                QStringLiteral("BLOCO_1\r\n"
                                               "FUNÇÃO: CARREGAR_FERIADOS\r\n"
                                               "FERIADO(0)\r\n"
                                               "FERIADO(35)\r\n"
                                               "FIM FUNÇÃO\r\n"
                                               "FUNÇÃO: EXECUTAR_BLOCO_SE\r\n"
                                               "DIASEM = \"SEG,TER,QUA,QUI,SEX\"\r\n"
                                               "<> FERIADO\r\n"
                                               "INTERVALO = \"08:00,18:00\"\r\n"
                                               "PERIODO = 5 MIN\r\n"
                                               "FIM FUNÇÃO\r\n"
                                               "FUNÇÃO: COMANDOS\r\n"
                                               "ATUALIZAR(Captação Rio Claro) MSG(\"Leitura programada da captação\",,1)\r\n"
                                               "FIM FUNÇÃO\r\n"
                                               "FIM BLOCO\r\n"),
                                true};
    }
    if (!fill(db, QStringLiteral("INSERT INTO \"CmdEsp\" (\"Index\",\"Descr\",\"Script\",\"ativo\") VALUES (?,?,?,?)"),
              slots, error))
        return false;
    // The two built-in condition sets of the display items: 9 for relay
    // outputs, 10 for switch inputs; the operator's own sets start at 11.
    if (!fill(db, QStringLiteral("INSERT INTO \"CondSel\" (\"NoCond\",\"Título\") VALUES (?,?)"),
              {{9, QStringLiteral("Relé (DOX)")}, {10, QStringLiteral("Chave (DIX)")}}, error) ||
        !fill(db, QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\",\"Cond\",\"Comparar\",\"Mostrar\",\"alarme\") VALUES (?,?,?,?,?)"),
              {{9, 1, 0.0, QStringLiteral("Desligado"), false},
               {9, 1, 1.0, QStringLiteral("Ligado"), false},
               {10, 1, 1.0, QStringLiteral("Aberta"), false},
               {10, 1, 0.0, QStringLiteral("Fechada"), false}},
              error))
        return false;
    if (demo) {
        if (!fillDemoControllers(db, error) || !fillDemoPages(db, dir, error) || !fillDemoUser(db, error))
            return false;
    }
    return true;
}

bool fillTemplates(const QString &path, QString *error)
{
    Database db;
    if (!db.open(path)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // Two memory types: a 16-element logger and a 32-element controller.
    if (!fill(db, QStringLiteral("INSERT INTO \"Memoria\" (\"Descri\",\"RefVar\",\"RefPar\") VALUES (?,?,?)"),
              {{QStringLiteral("QDV-16 Registrador"), 1, 1}, {QStringLiteral("QDV-32 Controlador"), 2, 2}}, error))
        return false;
    // The memória column takes the numbers 1 and 2, the same ones written to RefVar and RefPar
    // above; this is how a memory type finds its elements.
    QList<QVariantList> vars, pars;
    for (int mem = 1; mem <= 2; ++mem) {
        // 16 and 32 elements make 48 rows in each list, saved in one transaction per table.
        const int n = mem == 1 ? 16 : 32;
        for (int i = 0; i < n; ++i) {
            // Names count from 1 and the position from 0: the last variable of the second type is
            // V32, Variável 32, position 31, VAR32. The short name is padded to two digits and
            // VarNome is not, so the first ones are V01 and VAR1.
            vars << QVariantList{mem, QStringLiteral("V%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("Variável %1").arg(i + 1), i,
                                 QStringLiteral("VAR%1").arg(i + 1)};
            pars << QVariantList{mem, QStringLiteral("P%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("Parâmetro %1").arg(i + 1), i};
        }
    }
    return fill(db,
                QStringLiteral("INSERT INTO \"CfgVar\" (\"memória\",\"CfgNomeVar\",\"Descrição\",\"CfgPBloco\","
                               "\"VarNome\") VALUES (?,?,?,?,?)"),
                vars, error) &&
           fill(db,
                QStringLiteral("INSERT INTO \"CfgPar\" (\"memória\",\"ParNome\",\"Descrição\",\"ParPBloco\") "
                               "VALUES (?,?,?,?)"),
                pars, error);
}

} // namespace

// Returns true only when all the requested parts were made. The error pointer may be null; the
// steps test it before writing to it.
bool create(const QString &dir, QString *error, bool demo)
{
    const QDir d(dir);
    if (exists(dir)) {
        if (error)
            *error = QStringLiteral("Já existe uma estação em %1 (%2); nada foi alterado.")
                         .arg(QDir::toNativeSeparators(d.absolutePath()), Files::ConfigDb);
        return false;
    }
    // mkpath() also makes missing parent folders and succeeds when the folder is already there, so
    // an existing folder without a station is accepted.
    if (!QDir().mkpath(d.absolutePath())) {
        if (error)
            *error = QStringLiteral("Não foi possível criar a pasta %1.").arg(d.absolutePath());
        return false;
    }
    const QString config = d.filePath(Files::ConfigDb);
    const QString history = d.filePath(Files::HistoryDb);
    const QString historyEmpty = d.filePath(Files::HistoryEmpty);
    const QString templates = d.filePath(Files::TemplateDb);
    // Checked before anything is created, so a refusal changes nothing and the cleanup at the end
    // can delete all four paths knowing they were absent at the start.
    for (const QString &p : {history, historyEmpty, templates})
        if (QFileInfo::exists(p)) {
            if (error)
                *error = QStringLiteral("O arquivo %1 já existe; nada foi alterado.").arg(p);
            return false;
        }
    // The order is needed: each database gets its tables before its rows, and && stops at the
    // first failure so a later step does not replace the error text. Both history files use the
    // same schema, but only the first receives demonstration samples; the other stays without
    // rows.
    const bool ok = createDatabase(config, QStringLiteral("vtrg"), error) && fillConfig(config, demo, d, error) &&
                    createDatabase(history, QStringLiteral("vtrhst"), error) &&
                    createDatabase(historyEmpty, QStringLiteral("vtrhst"), error) &&
                    createDatabase(templates, QStringLiteral("cfg"), error) && fillTemplates(templates, error) &&
                    (!demo || (writeDemoSimulator(d, error) && fillDemoHistory(history, error)));
    // A configuration left half filled would make exists() true and block the next attempt. Files
    // that were not reached yet are simply not found, and the result of remove() is ignored.
    if (!ok)
        for (const QString &p : {config, history, historyEmpty, templates})
            QFile::remove(p);
    return ok;
}

} // namespace Station
