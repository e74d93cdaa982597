-- The notification queue "Avisos.db": one row per message and recipient.
-- Estado: 0 waiting (sent at Proxima), 1 sent (the server accepted it),
-- 2 given up after a day of failures, 3 refused by the server.
-- Date-times "yyyy-MM-dd HH:mm:ss" (local).
CREATE TABLE IF NOT EXISTS "Fila" (
  "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Criado" TEXT NOT NULL,
  "Destinatario" TEXT NOT NULL,
  "Canal" TEXT NOT NULL,
  "Endereco" TEXT NOT NULL,
  "Localizacao" TEXT,
  "Assunto" TEXT NOT NULL,
  "Corpo" TEXT NOT NULL,
  "MessageId" TEXT NOT NULL,
  "Tentativas" INTEGER NOT NULL DEFAULT 0,
  "Proxima" TEXT NOT NULL,
  "Estado" INTEGER NOT NULL DEFAULT 0,
  "Motivo" TEXT
);
CREATE INDEX IF NOT EXISTS "FilaEstado" ON "Fila" ("Estado", "Proxima")
