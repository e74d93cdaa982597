#pragma once

#include <QString>
#include <QStringList>

// A log of the station folder kept newest first and at most a number of
// lines long ("Chamadas.log", "Avisos.log"). Each added line is one line of
// the file: a line break or tab in it becomes a blank. The whole file is
// rewritten through a temporary file, so the log on disk is always whole.
class LineLog
{
public:
    static constexpr int MaxLinhas = 999;

    // Reads the log the station folder holds (its name in any case).
    LineLog(const QString &stationFolder, const QString &fileName, int maxLines = MaxLinhas);

    // Puts line first and writes the file; false when it could not be written.
    bool add(QString line);
    // The same for a line of fields joined by separator (a tab, say): each
    // field is cleaned as a line is, so only the separators stay.
    bool addFields(const QStringList &fields, QChar separator);
    // The lines, newest first.
    const QStringList &lines() const { return m_linhas; }
    QString path() const;

private:
    bool save() const;

    QString m_pasta;
    QString m_nome;
    int m_max;
    QStringList m_linhas;
};
