// Debian's Firebird client reading a statement's rows, each value as text by type; the test's
// oracle for our client. Kept apart from our client's headers: the library's own headers
// define macros with the same names as our constants.
#ifndef _WIN32
#include "firebird/servidor/OraculoFbclient.h"

#include <firebird/Interface.h>

#include <cstdio>
#include <cstring>

using namespace Firebird;

namespace {
// A value as both clients can give it: the text of what arrived, by type.
std::string Texto(const char* p, size_t n) { return std::string(p, n); }

}  // namespace

// Attaches as SYSDBA, opens the statement as a cursor in one transaction and turns each fetched
// message into a vector of texts, with the offsets and types taken from the cursor's metadata.
// PeloNosso in the test writes the same text forms, so a format changed in one must change in the
// other. No rows give an empty vector.
std::vector<std::vector<std::string>> LeituraPeloOraculo(const std::string& host, const std::string& porta,
                                                         const std::string& senha, const std::string& banco,
                                                         const std::string& sql) {
    IMaster* m = fb_get_master_interface();
    // This wrapper throws FbException when a call reports an error, which is why the calls below
    // have no checks of their own.
    ThrowStatusWrapper st(m->getStatus());
    IUtil* util = m->getUtilInterface();
    std::vector<std::vector<std::string>> linhas;
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_password, senha.c_str());
    IProvider* prov = m->getDispatcher();
    const std::string destino = host + "/" + porta + ":" + banco;
    IAttachment* att = prov->attachDatabase(&st, destino.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    // getBuffer points into the builder, so it must outlive the attachDatabase call.
    dpb->dispose();
    prov->release();
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    IResultSet* rs = att->openCursor(&st, tra, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr, 0);
    IMessageMetadata* meta = rs->getMetadata(&st);
    // Holds one row and is overwritten by each fetch, so values are copied out before the next.
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    const unsigned n = meta->getCount(&st);
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
        std::vector<std::string> linha;
        for (unsigned i = 0; i < n; ++i) {
            int16_t nulo;
            // The indicator is a two-byte integer, nonzero for NULL. The message is raw bytes,
            // hence memcpy here and below instead of a cast pointer.
            std::memcpy(&nulo, buf.data() + meta->getNullOffset(&st, i), 2);
            if (nulo) {
                linha.push_back("<null>");
                continue;
            }
            const unsigned char* p = buf.data() + meta->getOffset(&st, i);
            // The low bit of a SQL type code only marks a nullable column: cleared, 449 falls in
            // the case of SQL_VARYING, 448.
            const unsigned tipo = meta->getType(&st, i) & ~1u;
            char b[64];
            switch (tipo) {
            // A two-byte length comes before the text; the bytes after that length are not part of
            // the value.
            case SQL_VARYING: {
                uint16_t len;
                std::memcpy(&len, p, 2);
                linha.push_back(Texto(reinterpret_cast<const char*>(p + 2), len));
                break;
            }
            // CHAR comes at its full length, and its padding blanks are kept.
            case SQL_TEXT: linha.push_back(Texto(reinterpret_cast<const char*>(p), meta->getLength(&st, i))); break;
            // Integers are written without their scale: -99.99 in a numeric(4,2) is "-9999".
            case SQL_SHORT: { int16_t v; std::memcpy(&v, p, 2); linha.push_back(std::to_string(v)); break; }
            case SQL_LONG: { int32_t v; std::memcpy(&v, p, 4); linha.push_back(std::to_string(v)); break; }
            case SQL_INT64: { int64_t v; std::memcpy(&v, p, 8); linha.push_back(std::to_string(v)); break; }
            // Nine digits identify a float exactly, and seventeen a double, so equal texts mean
            // equal values.
            case SQL_FLOAT: { float v; std::memcpy(&v, p, 4); std::snprintf(b, sizeof b, "%.9g", v); linha.push_back(b); break; }
            case SQL_DOUBLE: { double v; std::memcpy(&v, p, 8); std::snprintf(b, sizeof b, "%.17g", v); linha.push_back(b); break; }
            case SQL_BOOLEAN: linha.push_back(*p ? "1" : "0"); break;
            case SQL_TYPE_DATE: {
                ISC_DATE d; std::memcpy(&d, p, 4);
                unsigned a, me, di; util->decodeDate(d, &a, &me, &di);
                std::snprintf(b, sizeof b, "%u-%u-%u", a, me, di); linha.push_back(b); break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME t; std::memcpy(&t, p, 4);
                // The fraction is dropped: 23:59:59.9999 gives "23:59:59".
                unsigned h, mi, se, fr; util->decodeTime(t, &h, &mi, &se, &fr);
                std::snprintf(b, sizeof b, "%u:%u:%u", h, mi, se); linha.push_back(b); break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts; std::memcpy(&ts, p, 8);
                unsigned a, me, di, h, mi, se, fr;
                util->decodeDate(ts.timestamp_date, &a, &me, &di);
                util->decodeTime(ts.timestamp_time, &h, &mi, &se, &fr);
                std::snprintf(b, sizeof b, "%u-%u-%u %u:%u:%u", a, me, di, h, mi, se); linha.push_back(b); break;
            }
            // The row holds only the blob's id; the contents are read in the same transaction.
            case SQL_BLOB: {
                ISC_QUAD id; std::memcpy(&id, p, 8);
                IBlob* blob = att->openBlob(&st, tra, &id, 0, nullptr);
                std::string t;
                char pedaco[8192];
                unsigned lidos = 0;
                for (;;) {
                    int r = blob->getSegment(&st, sizeof pedaco, pedaco, &lidos);
                    // RESULT_SEGMENT means the segment is longer than the buffer and its rest
                    // comes with the next call, so those bytes count too. The end of the blob
                    // leaves the loop.
                    if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT) break;
                    t.append(pedaco, lidos);
                }
                blob->close(&st);
                linha.push_back(t);
                break;
            }
            default: linha.push_back("tipo " + std::to_string(tipo));
            }
        }
        linhas.push_back(std::move(linha));
    }
    meta->release();
    // The cursor closes before its transaction ends, and the transaction before the detach. Each
    // of these calls also releases its interface on success.
    rs->close(&st);
    tra->commit(&st);
    att->detach(&st);
    st.dispose();
    return linhas;
}

#endif
