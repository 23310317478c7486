/*
 * Maps program ids to factories in a registry guarded by a mutex. RegisterOleServer adds or
 * replaces a factory, or removes it when given an empty one, and returns the previous factory.
 * CreateOleObject looks a factory up and calls it.
 */
#include "ole/automation.h"

#include <map>
#include <mutex>
#include <utility>

namespace ole {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, ApplicationFactory> factories;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

std::shared_ptr<Application> CreateOleObject(const std::string& prog_id) {
  ApplicationFactory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(prog_id);
    if (it != r.factories.end()) factory = it->second;
  }
  // The factory is copied out and called after the lock is released, so a factory may itself
  // register or create objects without deadlock. An unknown id and a null result both raise
  // AutomationError.
  if (!factory) {
    throw AutomationError("Недопустимая строка с указанием класса: " + prog_id);
  }
  std::shared_ptr<Application> app = factory();
  if (!app) {
    throw AutomationError("Не удалось запустить " + prog_id);
  }
  return app;
}

ApplicationFactory RegisterOleServer(const std::string& prog_id,
                                     ApplicationFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  ApplicationFactory old;
  auto it = r.factories.find(prog_id);
  if (it != r.factories.end()) old = std::move(it->second);
  if (factory) {
    r.factories[prog_id] = std::move(factory);
  } else if (it != r.factories.end()) {
    r.factories.erase(it);
  }
  return old;
}

}  // namespace ole
