#include "core/statuspanels.h"

StatusPanels::StatusPanels(QObject *parent) : QObject(parent)
{
    const struct
    {
        const char *key;
        const char *tooltip;
        bool visible;
    } design[] = {
        {"Tmp_Ref", "Tempo de referência", true},
        {"Tmp_Próximo", "Próxima leitura", true},
        {"ModoCfg", "Programa em modo de edição", false},
        {"FStatusModem", "Status do modem", false},
        {"StatusModem", "Status do modem", false},
        {"FDesconectar", "Clique para desconectar o modem", false},
        {"StatusQDV", "Status da comunicação", false},
        {"FOcorrência", "Clique para visualizar as ocorrências", true},
        {"Ocorrência", "", true},
        {"FInfo", "Informações da tela", true},
        {"Info", "Posicione o cursor em um objeto para informações", true},
        {"Info2", "Informação sobre alguma ocorrência", false},
    };
    for (const auto &d : design)
        m_panels.append({QString::fromUtf8(d.key), QString::fromUtf8(d.tooltip), QString(), d.visible, QString()});
    // The editing mode's panel says what it stands for.
    m_panels[indexOf(QStringLiteral("ModoCfg"))].text = QStringLiteral("Programa em modo de edição");
}

// Gives -1 for an unknown key. The getters turn that into an empty string or false, and the
// setters ignore the call.
int StatusPanels::indexOf(const QString &key) const
{
    for (int i = 0; i < m_panels.size(); ++i)
        if (m_panels[i].key == key)
            return i;
    return -1;
}

QString StatusPanels::text(const QString &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_panels[i].text;
}

void StatusPanels::setText(const QString &key, const QString &text)
{
    const int i = indexOf(key);
    if (i < 0 || m_panels[i].text == text)
        return;
    m_panels[i].text = text;
    Q_EMIT changed(key);
}

bool StatusPanels::isVisible(const QString &key) const
{
    const int i = indexOf(key);
    return i >= 0 && m_panels[i].visible;
}

void StatusPanels::setVisible(const QString &key, bool visible)
{
    const int i = indexOf(key);
    if (i < 0 || m_panels[i].visible == visible)
        return;
    m_panels[i].visible = visible;
    Q_EMIT changed(key);
}

QString StatusPanels::tag(const QString &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_panels[i].tag;
}

void StatusPanels::setTag(const QString &key, const QString &tag)
{
    // A tag is data for the engines, so changing it emits no changed().
    const int i = indexOf(key);
    if (i >= 0)
        m_panels[i].tag = tag;
}

QString StatusPanels::tooltip(const QString &key) const
{
    const int i = indexOf(key);
    return i < 0 ? QString() : m_panels[i].tooltip;
}

void StatusPanels::setTooltip(const QString &key, const QString &tooltip)
{
    const int i = indexOf(key);
    if (i < 0 || m_panels[i].tooltip == tooltip)
        return;
    m_panels[i].tooltip = tooltip;
    Q_EMIT changed(key);
}
