#pragma once

class TQuery;

// Makes sure the local store can record uploads: creates `arquivos` when it is missing,
// gives it a unique index on (path, hash), and makes a repeated insert of a recorded pair
// a silent no-op (a row already there means the same thing as the one being added).
// Raises EErro when the store refuses.
void GaranteTabelaArquivos(TQuery& q);
