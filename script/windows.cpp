/*
 * Keeps a map from window names to the coroutines that open them, so that a script can open a
 * window by name and wait until it closes.
 */
#include "script/windows.h"

const QStringList ScriptWindows::Nomes = {
    QStringLiteral("GRAFICO"),       QStringLiteral("HISTORICO"),           QStringLiteral("TERMINAL"),
    QStringLiteral("CADASTRAR_QDV"), QStringLiteral("FALHAS"),              QStringLiteral("ALARMES"),
    QStringLiteral("ACERTAR_RELOGIO_QDV"), QStringLiteral("COMANDOS"), QStringLiteral("COMANDOS_ESPECIAIS"),
};

void ScriptWindows::registra(const QString &nome, Opener opener)
{
    // An empty opener counts as a removal, so the map holds only callable entries and disponivel
    // can go by presence alone.
    if (opener)
        m_openers[nome] = std::move(opener);
    else
        m_openers.erase(nome);
}

void ScriptWindows::retira(const QString &nome) { m_openers.erase(nome); }

bool ScriptWindows::disponivel(const QString &nome) const { return m_openers.count(nome) != 0; }

QCoro::Task<> ScriptWindows::abre(QString nome) const
{
    const auto it = m_openers.find(nome);
    if (it == m_openers.end())
        co_return;
    // A copy: the opener may be replaced while its window is open.
    const Opener opener = it->second;
    co_await opener();
}
