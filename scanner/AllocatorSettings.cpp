// jemalloc's settings for the engine's programs (read when the allocator
// starts; MALLOC_CONF in the environment still overrides them).
//
// A crawl starts a short-lived thread for every request (the name look-up),
// and each thread costs the allocator a thread cache that it allocates
// zeroed and frees again when the thread ends. Left to the defaults, that
// means one madvise on every thread start (a thread cache block above the
// small size classes is zeroed by giving its pages back) and a forced purge
// of a whole arena on many thread ends (an arena left without threads); each
// madvise flushes the TLB of every CPU running one of the engine's threads.
// - tcache_nslots_small_max:40 keeps the thread cache block inside the small
//   size classes (under 16 KiB), which are zeroed in place;
// - background_thread purges by time on two threads of the allocator's own,
//   never on a thread's exit;
// - narenas:8 instead of four per CPU: the engine has about ten busy threads,
//   and fewer arenas hold fewer dirty pages;
// - dirty_decay_ms:1000, muzzy_decay_ms:0: the end of a scan reads every
//   record back and frees it again, and the ten seconds' default kept about
//   40 MB of freed pages resident at 100,000 pages; the background threads
//   give them back within a second, straight to the system.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,max_background_threads:2,narenas:8,tcache_nslots_small_max:40,"
                          "dirty_decay_ms:1000,muzzy_decay_ms:0";
}
