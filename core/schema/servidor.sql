-- Server database Servidor.MDB (network mode).
CREATE TABLE "GERAL" (
  "Dir" TEXT,
  "local" TEXT,
  "RedeOn" INTEGER
);
