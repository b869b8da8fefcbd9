#pragma once
// Owners for GLib objects that live beyond one scope (members). Objects that live within
// one scope use GLib's own g_autoptr / g_autofree.
#include <glib-object.h>

#include <memory>

namespace corvane {

struct g_object_unref_fn {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Holds one reference to a GObject.
template <typename T>
using g_object_ptr = std::unique_ptr<T, g_object_unref_fn>;

// Takes a new reference to `object`.
template <typename T>
g_object_ptr<T> g_object_share(T* object) {
  return g_object_ptr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace corvane
