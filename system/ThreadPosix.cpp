// The refill thread's services on std::thread: only the player layer needs
// them, so the engine alone links no thread library.
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "system/System.h"

namespace xmloop::engine {

bool StartDetachedThread(void (*body)(void* argument), void* argument) {
  try {
    std::thread(body, argument).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {  // the thread's own record
    return false;
  }
}

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace xmloop::engine
