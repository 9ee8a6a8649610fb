#pragma once
#include <exception>
#include "store/Connection.h"

// A write transaction of the local store, on a connection made with TConnection::Local():
// taken at once (immediate), so that two writers queue on the busy wait instead of one
// failing at its first write; rolled back when it goes without Confirma.
class TTransacaoLocal {
public:
    explicit TTransacaoLocal(TQuery& q) : q_(q) { Executa("begin immediate"); }
    ~TTransacaoLocal() {
        if (aberta_) {
            try {
                Executa("rollback");
            } catch (const std::exception&) {
                // closing the connection rolls back what is left
            }
        }
    }
    TTransacaoLocal(const TTransacaoLocal&) = delete;
    TTransacaoLocal& operator=(const TTransacaoLocal&) = delete;

    void Confirma() {
        Executa("commit");
        aberta_ = false;
    }

private:
    void Executa(const char* sql) {
        q_.SQL = sql;
        q_.ExecSQL();
    }
    TQuery& q_;
    bool aberta_ = true;
};
