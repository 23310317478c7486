// Living with libgsf and GLib: objects released when they go out of
// scope, the text of a GError, and GLib's log kept off the user's console
// while libgsf works.
//
// Header-only, for the layers that link libgsf themselves (io and
// sheetapp, through PkgConfig::GSF): z347_base does not link it, so the
// layers that never open a zip archive or a compound file do not carry
// GLib.
#pragma once

#include <gsf/gsf.h>

#include <iterator>
#include <memory>
#include <string>

namespace base {

// Drops one reference to a GObject (libgsf's inputs, outputs and infiles).
struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Owns one reference: for what libgsf's *_new functions and child lookups
// hand over.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The message of `error`, or a stand-in when libgsf left none. The error
// stays the caller's.
inline std::string GErrorText(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message
                                                        : "неизвестная ошибка";
}

// GErrorText for an error handed over to the caller, which is freed and
// cleared.
inline std::string TakeGErrorText(GError*& error) {
  std::string text = GErrorText(error);
  g_clear_error(&error);
  return text;
}

// While one lives, what libgsf and GLib log (libgsf's own domains, GLib's
// checks, and libgsf's messages without a domain) is kept instead of
// printed, and their bare prints to standard error are dropped: a reader
// turns libgsf's results into its own message, and the command line
// prints exactly one line per message. The handlers are the process's, but
// what is kept is kept per thread, so a catcher on another thread never
// sees it. Catchers may nest; each puts back what was there before it.
class GsfLogCatcher {
 public:
  GsfLogCatcher() {
    Kept().clear();
    for (size_t i = 0; i < std::size(kDomains); ++i) {
      handlers_[i] = g_log_set_handler(kDomains[i], kLevels, Keep, nullptr);
    }
    print_before_ = g_set_printerr_handler(Drop);
  }
  ~GsfLogCatcher() {
    g_set_printerr_handler(print_before_);
    for (size_t i = std::size(kDomains); i-- > 0;) {
      g_log_remove_handler(kDomains[i], handlers_[i]);
    }
  }
  GsfLogCatcher(const GsfLogCatcher&) = delete;
  GsfLogCatcher& operator=(const GsfLogCatcher&) = delete;

  // The last message logged on this thread since the latest catcher was
  // made; empty when there was none. Still there after the catcher is
  // gone, until the next one is made.
  static const std::string& LastMessage() { return Kept(); }

 private:
  static std::string& Kept() {
    thread_local std::string kept;
    return kept;
  }
  static void Keep(const gchar*, GLogLevelFlags, const gchar* message,
                   gpointer) {
    Kept() = message != nullptr ? message : "";
  }
  static void Drop(const gchar*) {}

  static constexpr const char* kDomains[] = {
      nullptr, "GLib", "libgsf", "libgsf:msole", "libgsf:zip"};
  static constexpr GLogLevelFlags kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
      G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);

  guint handlers_[std::size(kDomains)] = {};
  GPrintFunc print_before_ = nullptr;
};

}  // namespace base
