// A library with dynamic thread-local storage, as Mesa's GL driver has: loaded with
// dlopen, its thread-local block is made for each thread on the first touch, by the C
// library's __tls_get_addr. Built as a shared library by run, for dtls_threads.cpp.
thread_local char block[48];

extern "C" char* touch() {
    ++block[0];
    return block;
}
