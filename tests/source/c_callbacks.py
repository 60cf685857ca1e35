#!/usr/bin/env python3
"""Callbacks handed to C code in the program's sources, not guarded.

Every function that GLib, GIO, GTK, GDBus or libdbusmenu calls back is
given as platform::GuardedCallback<&Function>, so that no exception crosses
into C. This lists each registration whose callback is given otherwise.
Usage: c_callbacks.py SOURCE_DIR ; prints each finding, exit 1 if any.
"""
import os
import re
import sys

# Function -> positions (from 0) of its callback arguments.
REGISTRATIONS = {
    "g_signal_connect": [2], "g_signal_connect_after": [2], "g_signal_connect_swapped": [2],
    "g_signal_connect_data": [2, 4],
    "g_idle_add": [0], "g_idle_add_full": [1, 3], "g_idle_add_once": [0],
    "g_timeout_add": [1], "g_timeout_add_full": [2, 4], "g_timeout_add_once": [1],
    "g_timeout_add_seconds": [1], "g_timeout_add_seconds_full": [2, 4],
    "g_source_set_callback": [1, 3], "g_main_context_invoke": [1], "g_main_context_invoke_full": [2, 4],
    "g_child_watch_add": [1], "g_child_watch_add_full": [2, 4], "g_unix_signal_add": [1],
    "g_unix_signal_add_full": [2, 4], "g_io_add_watch": [2], "g_io_add_watch_full": [3, 5],
    "g_bus_own_name": [3, 4, 5, 7], "g_bus_own_name_on_connection": [3, 4, 6],
    "g_bus_watch_name": [3, 4, 6], "g_bus_watch_name_on_connection": [3, 4, 6],
    "g_dbus_connection_register_object": [5], "g_dbus_connection_call": [10],
    "g_dbus_connection_call_with_unix_fd_list": [11], "g_dbus_connection_signal_subscribe": [8, 10],
    "g_dbus_connection_add_filter": [1, 3], "g_bus_get": [2], "g_dbus_proxy_new": [6],
    "g_object_set_data_full": [3], "g_object_set_qdata_full": [3], "g_object_weak_ref": [1],
    "g_list_foreach": [1], "g_slist_foreach": [1], "g_hash_table_foreach": [1], "gtk_container_foreach": [1],
    "dbusmenu_menuitem_foreach": [1],
    "g_socket_client_connect_async": [3], "g_socket_client_connect_to_uri_async": [4],
    "g_socket_client_connect_to_host_async": [4], "g_proxy_resolver_lookup_async": [3],
    "g_output_stream_write_all_async": [5],
    "g_input_stream_read_async": [5], "g_input_stream_close_async": [3], "g_output_stream_write_async": [5],
    "gdk_window_add_filter": [1], "g_log_set_handler": [3], "g_log_set_default_handler": [0],
}
# C functions that are fine as they are: they raise nothing.
PLAIN_C = {"nullptr", "NULL", "g_object_unref", "g_free", "g_variant_unref", "g_error_free"}
GUARDED = re.compile(r"^(?:G_CALLBACK\s*\(\s*)?(?:platform::)?GuardedCallback\s*<")


def strip(text):
    text = re.sub(r"/\*.*?\*/", lambda m: " " * len(m.group()), text, flags=re.S)
    text = re.sub(r"//[^\n]*", lambda m: " " * len(m.group()), text)
    return re.sub(r'"(?:\\.|[^"\\])*"', lambda m: '"' + " " * (len(m.group()) - 2) + '"', text)


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at start, and where it ends."""
    depth, current, found = 0, [], []
    angle = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append("".join(current).strip())
                return found, i
        elif c == "<" and depth == 1 and "GuardedCallback" in "".join(current)[-20:]:
            angle += 1
        elif c == ">" and depth == 1 and angle > 0:
            angle -= 1
        elif c == "," and depth == 1 and angle == 0:
            found.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    return found, len(text)


def findings(path):
    text = strip(open(path, encoding="utf-8").read())
    line = lambda pos: text.count("\n", 0, pos) + 1
    calls = []  # spans of the registrations, whose G_CALLBACKs are checked with them
    for match in re.finditer(r"\b(\w+)\s*\(", text):
        name = match.group(1)
        if name in REGISTRATIONS:
            args, end = arguments(text, match.end() - 1)
            calls.append((match.start(), end))
            for index in REGISTRATIONS[name]:
                if index < len(args) and not GUARDED.match(args[index]) and args[index] not in PLAIN_C:
                    yield f"{path}:{line(match.start())}: {name}: {args[index]}"
        elif name == "G_CALLBACK":
            arg, _ = arguments(text, match.end() - 1)
            inside = any(first <= match.start() < last for first, last in calls)
            if arg and not inside and not GUARDED.match(arg[0]):
                yield f"{path}:{line(match.start())}: G_CALLBACK({arg[0]})"
    for match in re.finditer(r"GDBusInterfaceVTable\s+\w+\s*(\{)", text):
        for entry in arguments(text, match.start(1))[0]:
            if entry not in ("", "{}", "nullptr") and not GUARDED.match(entry):
                yield f"{path}:{line(match.start())}: D-Bus vtable entry {entry}"


def main():
    found = []
    for folder, _, files in os.walk(sys.argv[1]):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                found.extend(findings(os.path.join(folder, name)))
    for finding in found:
        print(finding)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
