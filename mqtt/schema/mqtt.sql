-- The messages waiting for the broker, oldest first. Tipo: 0 a reading's
-- message (the oldest may be dropped when the queue is full), 1 an
-- occurrence, 2 anything else (never dropped).
CREATE TABLE IF NOT EXISTS "Mensagem" (
  "Id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Topico" TEXT NOT NULL,
  "Carga" BLOB NOT NULL,
  "Retido" INTEGER NOT NULL,
  "Tipo" INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS "Mensagem_Tipo" ON "Mensagem" ("Tipo", "Id");
