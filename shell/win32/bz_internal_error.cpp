// libbzip2, built without stdio, calls this hook when it finds itself
// inconsistent. It does nothing: the decoder's own result then reports the
// failure, and the extraction shows it like any other damage.
extern "C" void bz_internal_error(int) {}
