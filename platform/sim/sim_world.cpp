// The simulation's record, made on first use and forgotten by sim_reset, and
// the log of the calls made to it.
#include "platform/sim/sim_world.h"

#include <stdlib.h>

using namespace sim_internal;

namespace {

World* world_record;

}  // namespace

World& sim_internal::world() {
    // The reference returned is good only until sim_reset deletes the record.
    if (!world_record) world_record = new World;
    return *world_record;
}

SimCall& sim_internal::log_call(SimCallKind kind) {
    SimCall call = {};
    call.kind = kind;
    world().log.push_back(call);
    // The next logged call may relocate the vector, so callers must finish with this reference
    // first.
    return world().log.back();
}

// ---- Test controls ----

void sim_reset(void) {
    World& state = world();
    // The blocks go before the record, which holds the only list of them.
    for (void* block : state.global_blocks) free(block);
    for (void* block : state.heap_blocks) free(block);
    delete world_record;
    world_record = NULL;
    // These live outside the record, so deleting it does not reset them.
    sim_global_memory = SimAllocator();
    sim_heap_memory = SimAllocator();
    sim_hook_installs = SimRefusals();
    sim_hook_removals = SimRefusals();
    sim_processor_lacks_sse2 = 0;
    sim_under_wine = 0;
    delivering_thread = 0;
    delivery_depth = 0;
}

size_t sim_call_count(void) {
    return world().log.size();
}

const SimCall* sim_call(size_t index) {
    // The pointer lasts only until the log grows or is cleared.
    return index < world().log.size() ? &world().log[index] : NULL;
}

size_t sim_count_calls(SimCallKind kind) {
    size_t count = 0;
    for (const SimCall& call : world().log) count += call.kind == kind;
    return count;
}

void sim_clear_log(void) {
    world().log.clear();
}
