#!/usr/bin/env python3
"""Callbacks handed to C code in the program's sources that could let an
exception cross into C.

The sources are read through clang's syntax tree (libclang), so a callback is
found by what it is, not by the name of the function it is given to. A
callback is any function, static member function or lambda whose address
goes to the C side:
  - an argument of a C function (GLib, GIO, GTK, D-Bus, libdbusmenu, Win32:
    window classes, subclass procedures, enumerations, sources, signals),
    whatever cast it goes through (G_CALLBACK, reinterpret_cast<LONG_PTR>);
  - a field of a C structure (WNDCLASSEXW::lpfnWndProc, a D-Bus vtable);
and any virtual member function of a class derived from a C-side interface
(a COM object's methods, which the system calls through its table).

Such a callback is fine when C is given platform::GuardedCallback<&F>, or
when its own body cannot throw: every call in it is to a C function, to a
noexcept function or to platform::GuardCallback (whose argument may throw),
or sits in a try block with a catch (...); it has no throw and no new.
A function pointer given to C that the check cannot follow to its function
is reported too.

Usage:
  c_callbacks.py ROOT --compile-commands compile_commands.json
  c_callbacks.py ROOT --files A.cpp B.cpp... -- COMPILER FLAGS...
Reports the callbacks in files under ROOT; exit 1 if any.
"""
import argparse
import glob
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

try:
    import clang.cindex as cindex
except ImportError:  # a Python of its own (pyenv, venv) beside Debian's bindings
    sys.path.append("/usr/lib/python3/dist-packages")
    import clang.cindex as cindex

for candidate in ("/usr/lib/llvm-14/lib/libclang.so.1", "/usr/lib/x86_64-linux-gnu/libclang-14.so.1"):
    if os.path.exists(candidate):
        cindex.Config.set_library_file(candidate)
        break

# Its own headers (stddef.h, the intrinsics), which libclang does not find alone.
RESOURCE_FLAGS = ["-resource-dir", glob.glob("/usr/lib/llvm-14/lib/clang/14*")[0]]
K = cindex.CursorKind
NOEXCEPT = {cindex.ExceptionSpecificationKind.BASIC_NOEXCEPT, cindex.ExceptionSpecificationKind.DYNAMIC_NONE}
FUNCTIONS = {K.FUNCTION_DECL, K.CXX_METHOD}
# What a callback's value passes through on its way to where it is stored.
VALUE_STEPS = {K.UNEXPOSED_EXPR, K.PAREN_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR,
               K.CXX_REINTERPRET_CAST_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR, K.UNARY_OPERATOR,
               K.CONDITIONAL_OPERATOR, K.INIT_LIST_EXPR, K.DECL_REF_EXPR, K.LAMBDA_EXPR, K.MEMBER_REF_EXPR}


def file_of(cursor):
    location = cursor.location
    return os.path.realpath(location.file.name) if location.file else ""


def within(inner, outer):
    first, last = inner.extent, outer.extent
    return (first.start.offset >= last.start.offset and first.end.offset <= last.end.offset
            and first.start.file is not None and last.start.file is not None
            and first.start.file.name == last.start.file.name)


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root) + os.sep
        self.found = set()
        self.seen = set()

    def ours(self, cursor):
        return file_of(cursor).startswith(self.root)

    def where(self, cursor):
        return f"{os.path.relpath(file_of(cursor), self.root)}:{cursor.location.line}"

    def c_side(self, declaration):
        """A function, method or type declared outside the sources, not in a
        C++ namespace: C libraries, Win32 and COM interfaces."""
        if declaration is None or self.ours(declaration) or not file_of(declaration):
            return False
        parent = declaration.semantic_parent
        while parent is not None and parent.kind in (K.STRUCT_DECL, K.CLASS_DECL, K.UNION_DECL, K.LINKAGE_SPEC,
                                                          K.UNEXPOSED_DECL):
            parent = parent.semantic_parent
        return parent is None or parent.kind == K.TRANSLATION_UNIT

    def c_side_type(self, type_):
        declaration = type_.get_canonical().get_declaration()
        return declaration.kind != K.NO_DECL_FOUND and self.c_side(declaration)

    @staticmethod
    def is_function_pointer(type_):
        canonical = type_.get_canonical()
        return canonical.kind == cindex.TypeKind.POINTER and canonical.get_pointee().kind in (
            cindex.TypeKind.FUNCTIONPROTO, cindex.TypeKind.FUNCTIONNOPROTO)

    @staticmethod
    def is_guarded_value(cursor):
        referenced = cursor.referenced
        return (cursor.kind == K.DECL_REF_EXPR and referenced is not None and referenced.spelling == "GuardedCallback"
                and referenced.semantic_parent is not None and referenced.semantic_parent.spelling == "platform")

    @staticmethod
    def is_guard(function):
        return (function is not None and function.spelling == "GuardCallback" and function.semantic_parent is not None
                and function.semantic_parent.spelling == "platform")

    def may_throw(self, function):
        if function is None:
            return True
        if function.kind in (K.DESTRUCTOR,) or self.c_side(function):
            return False
        if function.exception_specification_kind in NOEXCEPT:
            return False
        spelling = function.type.spelling
        return not (spelling.endswith("noexcept") or spelling.endswith("noexcept(true)") or spelling.endswith("throw()"))

    # -- what may escape a callback's body

    def escapes(self, body):
        """The first thing in `body` that may let an exception out, or None."""
        for child in body.get_children():
            kind = child.kind
            if kind == K.LAMBDA_EXPR:
                continue  # runs when called; the call is what is checked
            if kind == K.CXX_TRY_STMT:
                children = list(child.get_children())
                catch_all = any(c.kind == K.CXX_CATCH_STMT and not any(
                    g.kind in (K.VAR_DECL, K.TYPE_REF) or g.kind.is_declaration() for g in c.get_children())
                    for c in children[1:])
                if catch_all:
                    for handler in children[1:]:
                        found = self.escapes(handler)
                        if found:
                            return found
                    continue
            if kind == K.CXX_THROW_EXPR:
                return (child, "throws")
            if kind == K.CXX_NEW_EXPR:
                return (child, "allocates with new")
            if kind == K.CALL_EXPR:
                function = child.referenced
                if self.is_guard(function):
                    continue
                if function is not None and function.kind == K.CONVERSION_FUNCTION and self.lambda_inside(child):
                    continue  # a lambda's own conversion to a function pointer
                if function is None or function.kind in (K.FIELD_DECL, K.VAR_DECL, K.PARM_DECL):
                    if self.called_from_c_structure(child):
                        continue
                    function = None
                if self.may_throw(function):
                    name = function.spelling if function is not None else child.spelling or "a function pointer"
                    return (child, f"calls {name}, which may throw")
            found = self.escapes(child)
            if found:
                return found
        return None

    def called_from_c_structure(self, call):
        """Whether `call` calls through a function pointer a C structure holds
        (libjpeg's error manager's format_message): C code, which raises nothing."""
        callee = next(call.get_children(), None)
        for node in callee.walk_preorder() if callee is not None else []:
            if node.kind == K.MEMBER_REF_EXPR:
                field = node.referenced
                return field is not None and self.c_side(field.semantic_parent)
        return False

    @staticmethod
    def lambda_inside(cursor):
        return any(c.kind == K.LAMBDA_EXPR for c in cursor.walk_preorder())

    def check_callback(self, callback, given_at, how, method=False):
        """`callback`: a function declaration or a lambda."""
        self.seen.add(f"{self.where(given_at)}: {how} {callback.spelling or 'a lambda'}")
        if callback.kind == K.LAMBDA_EXPR:
            body = next((c for c in callback.get_children() if c.kind == K.COMPOUND_STMT), None)
            name = "a lambda"
        else:
            definition = callback.get_definition()
            if definition is None:
                self.report(given_at, f"{how} {callback.spelling}, whose body is not in this file")
                return
            callback = definition
            body = next((c for c in callback.get_children() if c.kind == K.COMPOUND_STMT), None)
            name = callback.spelling
        if body is None:
            return
        found = self.escapes(body)
        if found:
            node, what = found
            advice = "" if callback.kind == K.LAMBDA_EXPR or method else f"give it as platform::GuardedCallback<&{name}> or "
            self.report(given_at, f"{how} {name} ({self.where(node)} {what}); {advice}"
                                  "run its body in platform::GuardCallback")

    def report(self, cursor, text):
        self.found.add(f"{self.where(cursor)}: {text}")

    # -- where callbacks are handed to C

    def destination(self, path):
        """Where the value at the end of `path` (a list of cursors from the
        root) goes: a description when it is C, None when it is not."""
        for depth in range(len(path) - 2, -1, -1):
            parent, child = path[depth], path[depth + 1]
            kind = parent.kind
            if self.is_guarded_value(parent):
                return None  # the function C is given runs this one guarded
            if kind == K.CALL_EXPR:
                function = parent.referenced
                if function is not None and function.kind == K.CONVERSION_FUNCTION:
                    continue
                if not any(within(child, argument) for argument in parent.get_arguments()):
                    return None  # the function is called here, not handed on
                return f"{function.spelling} is given" if self.c_side(function) else None
            if kind == K.BINARY_OPERATOR:
                left = next(parent.get_children())
                if child == left:
                    return None
                target = left.referenced
                if left.kind == K.MEMBER_REF_EXPR and target is not None and self.c_side(target.semantic_parent):
                    return f"{target.semantic_parent.spelling}::{target.spelling} is given"
                return None
            if kind in (K.VAR_DECL, K.FIELD_DECL):
                return f"{parent.spelling} (a {parent.type.spelling}) holds" if self.c_side_type(parent.type) else None
            if kind == K.INIT_LIST_EXPR and self.c_side_type(parent.type):
                return f"a {parent.type.spelling} holds"
            if kind not in VALUE_STEPS:
                return None
        return None

    def visit(self, cursor, path):
        kind = cursor.kind
        if kind == K.DECL_REF_EXPR:
            referenced = cursor.referenced
            if referenced is not None and referenced.kind in FUNCTIONS and self.ours(referenced):
                how = self.destination(path)
                if how:
                    self.check_callback(referenced, cursor, how)
            elif self.is_guarded_value(cursor):
                how = self.destination(path)
                if how:
                    self.seen.add(f"{self.where(cursor)}: {how} a guarded callback")
            elif referenced is not None and referenced.kind == K.VAR_DECL and self.converted(path):
                held = self.held_lambda(referenced)
                how = self.destination(path) if held is not None else None
                if how:
                    self.check_callback(held, cursor, how)
        elif kind == K.LAMBDA_EXPR:
            how = self.destination(path)
            if how and self.converted(path):
                self.check_callback(cursor, cursor, how)
        elif kind == K.CALL_EXPR and self.c_side(cursor.referenced):
            for argument in cursor.get_arguments():
                if self.is_function_pointer(argument.type) and not self.followed(argument):
                    self.report(argument, f"{cursor.referenced.spelling} is given a function pointer this check "
                                          f"cannot follow ({self.describe(argument)})")
        elif kind in (K.CLASS_DECL, K.STRUCT_DECL) and cursor.is_definition():
            self.check_interface(cursor)

    def converted(self, path):
        """Whether the lambda at the end of `path` becomes a function pointer."""
        return any(self.is_function_pointer(step.type) for step in path[:-1] if step.kind in VALUE_STEPS
                   or (step.kind == K.CALL_EXPR and step.referenced is not None
                       and step.referenced.kind == K.CONVERSION_FUNCTION))

    @staticmethod
    def held_lambda(variable):
        """The lambda a variable is initialised with, if it is one."""
        for node in variable.get_children():
            while node.kind == K.UNEXPOSED_EXPR and next(node.get_children(), None) is not None:
                node = next(node.get_children())
            if node.kind == K.LAMBDA_EXPR:
                return node
        return None

    def followed(self, argument):
        for node in argument.walk_preorder():
            if node.kind == K.DECL_REF_EXPR and (self.is_guarded_value(node) or (
                    node.referenced is not None and node.referenced.kind in FUNCTIONS) or (
                    node.referenced is not None and node.referenced.kind == K.VAR_DECL
                    and self.held_lambda(node.referenced) is not None)):
                return True
            if node.kind in (K.LAMBDA_EXPR, K.CXX_NULL_PTR_LITERAL_EXPR, K.INTEGER_LITERAL, K.GNU_NULL_EXPR):
                return True
        return False

    @staticmethod
    def describe(argument):
        names = [n.spelling for n in argument.walk_preorder() if n.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR,
                                                                            K.CALL_EXPR) and n.spelling]
        return names[0] if names else "an expression"

    def derives_from_c_side(self, cursor, depth=0):
        """Whether a C-side interface is among the class's bases, however far up."""
        for base in (c for c in cursor.get_children() if c.kind == K.CXX_BASE_SPECIFIER):
            if self.c_side_type(base.type):
                return True
            declaration = base.type.get_canonical().get_declaration()
            if depth < 16 and declaration.kind != K.NO_DECL_FOUND and self.derives_from_c_side(declaration, depth + 1):
                return True
        return False

    def check_interface(self, cursor):
        """A class whose virtual functions a C-side interface's callers call."""
        if not self.derives_from_c_side(cursor):
            return
        for method in cursor.get_children():
            if method.kind == K.CXX_METHOD and method.is_virtual_method() and method.is_definition():
                self.check_callback(method, method, f"{cursor.spelling}'s C-side caller calls", method=True)

    def walk(self, cursor, path):
        path.append(cursor)
        if self.ours(cursor):
            self.visit(cursor, path)
        for child in cursor.get_children():
            if child.location.file is None or self.ours(child) or child.kind == K.LINKAGE_SPEC:
                self.walk(child, path)
        path.pop()


def check_one(job):
    root, source, arguments = job
    index = cindex.Index.create()
    unit = index.parse(source, args=arguments + RESOURCE_FLAGS)
    errors = [d for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    if errors:
        return [f"{source}: cannot be read: {errors[0]}"], []
    checker = Checker(root)
    checker.walk(unit.cursor, [])
    return sorted(checker.found), sorted(checker.seen)


def jobs_from_compile_commands(root, path):
    real_root = os.path.realpath(root) + os.sep
    jobs = []
    for entry in json.load(open(path, encoding="utf-8")):
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(real_root):
            continue
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        arguments, skip = [], False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("-o", "-c"):
                skip = word == "-o"
            elif word != entry["file"] and os.path.realpath(os.path.join(entry["directory"], word)) != source:
                arguments.append(word if not word.startswith("-I") or os.path.isabs(word[2:])
                                 else "-I" + os.path.join(entry["directory"], word[2:]))
        jobs.append((root, source, arguments))
    return jobs


def compiler_includes(compiler):
    """A GCC cross-compiler's C++ library headers, for clang to parse as it
    does (the C headers clang finds itself; GCC's intrinsics are not clang's)."""
    report = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull], capture_output=True, text=True).stderr
    lines = report.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    return [arg for folder in lines[start:end] if "/c++" in folder for arg in ("-isystem", folder.strip())]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--compile-commands")
    parser.add_argument("--files", nargs="*", default=[])
    parser.add_argument("--list", action="store_true", help="also list every callback found")
    parser.add_argument("--gcc", help="parse as this GCC cross-compiler does (its target and headers)")
    split = argv.index("--") if "--" in argv else len(argv)
    options = parser.parse_args(argv[:split])
    flags = argv[split + 1:]
    if options.gcc:
        target = subprocess.run([options.gcc, "-dumpmachine"], capture_output=True, text=True).stdout.strip()
        flags = [f"--target={target}", "-nostdinc++"] + compiler_includes(options.gcc) + flags
    jobs = jobs_from_compile_commands(options.root, options.compile_commands) if options.compile_commands else []
    jobs += [(options.root, os.path.realpath(f), ["-xc++"] + flags) for f in options.files]
    if not jobs:
        print("c_callbacks: no sources to check", file=sys.stderr)
        return 2
    found, seen = set(), set()
    with ProcessPoolExecutor(max_workers=min(len(jobs), os.cpu_count() or 1, 8)) as pool:
        for findings, callbacks in pool.map(check_one, jobs):
            found.update(findings)
            seen.update(callbacks)
    if options.list:
        print("\n".join(sorted(seen)), end="\n\n")
    for finding in sorted(found):
        print(finding)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
