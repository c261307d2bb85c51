// Any bytes as one request: the answer is a fixed response of the right
// length, the host block is released and no scratch memory is left.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_process();
    sim_create_window(kFuzzHostThread, 0, 0, 100, 100);    // 65536, named by the seeds
    sim_create_window(kFuzzOtherThread, 50, 50, 100, 100); // 65540
    HGLOBAL block = fuzz_host_block(data, size);
    LONG length = (LONG)size;
    HGLOBAL response = request(block, &length);
    FUZZ_CHECK(sim_global_memory.live == (response ? 1 : 0));  // the host block is gone
    FUZZ_CHECK(sim_heap_memory.live == 0);
    int kind = response ? fixed_answer_kind(response, length) : -1;
    FUZZ_CHECK(response ? kind >= 0 : length == 0 && sim_global_memory.refused > 0);
    // The request line decides all but EXECUTE requests.
    if (size >= 21 && memcmp(data, "GET Version SAORI/1.0", 21) == 0) FUZZ_CHECK(kind == NoContent);
    else if (size < 17 || memcmp(data, "EXECUTE SAORI/1.0", 17) != 0) FUZZ_CHECK(kind == BadRequest);
    if (response) FUZZ_CHECK(GlobalFree(response) == NULL);
    FUZZ_CHECK(sim_global_memory.bad_releases == 0 && sim_heap_memory.bad_releases == 0);
    return 0;
}
