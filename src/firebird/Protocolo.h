#pragma once
#include <cstdint>

// The numbers of Firebird's wire protocol that this client speaks. Every integer on the wire
// is big-endian (XDR); the info and parameter buffers carried inside packets are
// little-endian, as the server's C structures write them.
namespace fb {

// Operations.
enum Op : int32_t {
    op_connect = 1,
    op_accept = 3,
    op_reject = 4,
    op_disconnect = 6,
    op_response = 9,
    op_attach = 19,
    op_create = 20,
    op_detach = 21,
    op_transaction = 29,
    op_commit = 30,
    op_rollback = 31,
    op_open_blob = 35,
    op_get_segment = 36,
    op_close_blob = 39,
    op_allocate_statement = 62,
    op_execute = 63,
    op_fetch = 65,
    op_fetch_response = 66,
    op_free_statement = 67,
    op_prepare_statement = 68,
    op_info_sql = 70,
    op_dummy = 71,
    op_execute2 = 76,
    op_drop_database = 81,
    op_sql_response = 78,
    op_cont_auth = 92,
    op_accept_data = 94,
    op_crypt = 96,
    op_crypt_key_callback = 97,
    op_cond_accept = 98,
};

// Protocol versions: from 11 on they carry a flag in the high bit of the 16-bit number, sent
// sign-extended as the servers expect.
inline constexpr int32_t PROTOCOLO_FLAG = 0x8000;
inline constexpr int32_t Protocolo(int v) { return v >= 11 ? static_cast<int32_t>(0xFFFF0000u | PROTOCOLO_FLAG | v) : v; }
inline constexpr int VersaoDoProtocolo(int32_t aceito) { return aceito & 0x7FFF; }

inline constexpr int32_t CONNECT_VERSION3 = 3;
inline constexpr int32_t ARQUITETURA_GENERICA = 1;
inline constexpr int32_t PTYPE_LAZY_SEND = 5;
inline constexpr int32_t PTYPE_MASCARA = 0xFF;
inline constexpr int32_t OBJETO_INVALIDO = 0xFFFF;

// User identification in op_connect.
enum Cnct : uint8_t {
    CNCT_user = 1,
    CNCT_host = 4,
    CNCT_user_verification = 6,
    CNCT_specific_data = 7,
    CNCT_plugin_name = 8,
    CNCT_login = 9,
    CNCT_plugin_list = 10,
    CNCT_client_crypt = 11,
};
// What the client asks of wire encryption in CNCT_client_crypt.
inline constexpr uint32_t CRIPTO_CLIENTE_HABILITADA = 1;

// Database parameter buffer.
enum Dpb : uint8_t {
    isc_dpb_version1 = 1,
    isc_dpb_page_size = 4,
    isc_dpb_user_name = 28,
    isc_dpb_password = 29,
    isc_dpb_password_enc = 30,
    isc_dpb_lc_ctype = 48,
    isc_dpb_sql_dialect = 63,
    isc_dpb_set_db_charset = 68,
    isc_dpb_process_id = 71,
    isc_dpb_process_name = 74,
    isc_dpb_utf8_filename = 77,
    isc_dpb_specific_auth_data = 84,
    isc_dpb_auth_plugin_list = 85,
    isc_dpb_auth_plugin_name = 86,
};

// Transaction parameter buffer.
enum Tpb : uint8_t {
    isc_tpb_version3 = 3,
    isc_tpb_nowait = 7,
    isc_tpb_read = 8,
    isc_tpb_write = 9,
    isc_tpb_read_committed = 15,
    isc_tpb_rec_version = 17,
};

// Statement information items.
enum InfoSql : uint8_t {
    isc_info_end = 1,
    isc_info_truncated = 2,
    isc_info_sql_select = 4,
    isc_info_sql_bind = 5,
    isc_info_sql_num_variables = 6,
    isc_info_sql_describe_vars = 7,
    isc_info_sql_describe_end = 8,
    isc_info_sql_sqlda_seq = 9,
    isc_info_sql_type = 11,
    isc_info_sql_sub_type = 12,
    isc_info_sql_scale = 13,
    isc_info_sql_length = 14,
    isc_info_sql_field = 16,
    isc_info_sql_relation = 17,
    isc_info_sql_owner = 18,
    isc_info_sql_alias = 19,
    isc_info_sql_sqlda_start = 20,
    isc_info_sql_stmt_type = 21,
};
inline constexpr int32_t isc_info_sql_stmt_select = 1;
inline constexpr int32_t isc_info_sql_stmt_exec_procedure = 8;
inline constexpr int32_t isc_info_sql_stmt_select_for_upd = 12;

// Column types as a statement describes them (the low bit marks a nullable column).
enum TipoSql : int32_t {
    SQL_VARYING = 448,
    SQL_TEXT = 452,
    SQL_DOUBLE = 480,
    SQL_FLOAT = 482,
    SQL_LONG = 496,
    SQL_SHORT = 500,
    SQL_TIMESTAMP = 510,
    SQL_BLOB = 520,
    SQL_D_FLOAT = 530,
    SQL_ARRAY = 540,
    SQL_QUAD = 550,
    SQL_TYPE_TIME = 560,
    SQL_TYPE_DATE = 570,
    SQL_INT64 = 580,
    // Firebird 4.0's. A TIME or TIMESTAMP WITH TIME ZONE is UTC and a zone's id; its extended
    // form (_EX) adds the offset the server computed for it.
    SQL_TIMESTAMP_TZ_EX = 32748,
    SQL_TIME_TZ_EX = 32750,
    SQL_INT128 = 32752,
    SQL_TIMESTAMP_TZ = 32754,
    SQL_TIME_TZ = 32756,
    SQL_DEC16 = 32760,
    SQL_DEC34 = 32762,
    SQL_BOOLEAN = 32764,
    SQL_NULL = 32766,
};

// BLR, the message descriptions sent with executes and fetches.
enum Blr : uint8_t {
    blr_text = 14,
    blr_text2 = 15,
    blr_short = 7,
    blr_long = 8,
    blr_quad = 9,
    blr_float = 10,
    blr_double = 27,
    blr_timestamp = 35,
    blr_varying = 37,
    blr_varying2 = 38,
    blr_sql_date = 12,
    blr_sql_time = 13,
    blr_int64 = 16,
    blr_bool = 23,
    blr_dec64 = 24,
    blr_dec128 = 25,
    blr_int128 = 26,
    blr_ex_time_tz = 30,
    blr_ex_timestamp_tz = 31,
    blr_version5 = 5,
    blr_begin = 2,
    blr_message = 4,
    blr_end = 255,
    blr_eoc = 76,
};

// Status vector arguments.
enum ArgStatus : int32_t {
    isc_arg_end = 0,
    isc_arg_gds = 1,
    isc_arg_string = 2,
    isc_arg_cstring = 3,
    isc_arg_number = 4,
    isc_arg_interpreted = 5,
    isc_arg_unix = 7,
    isc_arg_next_mach = 15,
    isc_arg_win32 = 17,
    isc_arg_warning = 18,
    isc_arg_sql_state = 19,
};

// op_free_statement options.
inline constexpr int32_t DSQL_close = 1;
inline constexpr int32_t DSQL_drop = 2;

// What a get_segment answer says in its object field.
inline constexpr int32_t SEGMENTO_FIM_BLOB = 2;

// The end-of-cursor mark of a fetch answer.
inline constexpr int32_t FETCH_FIM = 100;

inline constexpr int32_t DIALETO_SQL_3 = 3;

}  // namespace fb
