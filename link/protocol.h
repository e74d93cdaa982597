#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class Clock;
class CycleSink;
class NetworkClient;
class SerialLink;

// The controller protocol on top of the serial link: one exchange (wake-up,
// station letter, identifier, command), the block reads with their retries
// and element-count check, the parameter write and the clock dialogue.
class Protocolo : public QObject
{
    Q_OBJECT

public:
    // The cycle is the link's (SerialLink::cycle()); network may be null
    // (a stand-alone station).
    explicit Protocolo(SerialLink &link, NetworkClient *network = nullptr, QObject *parent = nullptr);
    ~Protocolo() override;

    void setNetwork(NetworkClient *network);
    SerialLink &link() const { return m_link; }

    // One exchange; returns everything received during it (empty when nothing
    // came). mode 2 wakes with "&", any other mode with ENQ. The second line
    // is sent only after "7,7,7,7"; with the identifier "-1" no command is
    // sent. LinhaOcupada is set for its duration.
    QCoro::Task<QString> EnviaComando(int mode, QString station, QString identifier, QString command,
                                      QString secondLine);

    // Every "/" made ",", then every character outside codes 44 to 57 removed.
    static QString LimpaBloco(const QString &answer);
    // Whether an answer is a whole data block: every field up to a "/" is
    // one number (digits, a "-" and a "."; line ends and blanks around it),
    // at most MaxCampo characters, and nothing but line ends and letters
    // follows the last "/". Cleaning such an answer keeps every value in its
    // place; any other answer would shift or join values, and is a bad one.
    static bool BlocoValido(const QString &answer);
    // The same test for a block already cleaned (its fields ended by
    // commas, or still by "/"; nothing else in it), with its element count.
    static bool BlocoLimpoValido(const QString &block, int count);
    static constexpr int MaxCampo = 32;

    // The variable / parameter block with up to ten attempts: "" when nothing
    // answered, "1" when the element count never matched, otherwise the
    // cleaned block.
    QCoro::Task<QString> LeVariaveis(QString station, QString identifier, int configured);
    QCoro::Task<QString> LeParametros(QString station, QString identifier, int configured);

    // "Grava_E2P": the write command of field 6 of the request (its "/" made
    // ","), up to ten attempts until the answer holds "!" and EOT.
    QCoro::Task<> ExecutaGravacao(QString request, QString station, QString identifier);

    // "Acerta_Relogio": the date and time of field 6 ("dd/MM/yyyy hh:mm:00")
    // through the clock menu; the date menu is skipped when the controller
    // already answered "OK".
    QCoro::Task<> AcertaRelogio(QString request, QString station, QString identifier, QString localizacao);

    // The line end of the clock menu entries.
    QString TerminadorRelogio;

private:
    QCoro::Task<QString> LeBloco(QString station, QString identifier, int configured, bool parametros);
    QCoro::Task<> enviaMenu(QString item, QString valor);
    QCoro::Task<> enviaFim();
    QString semResposta();

    SerialLink &m_link;
    NetworkClient *m_network;
};
