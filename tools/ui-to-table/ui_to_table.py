#!/usr/bin/env python3
"""Turns the GtkBuilder layouts (forms/*.ui) into the C++ tables of
src/toolkit/win32/LayoutTables.h, so that the Win32 toolkit places every
control from the same description as the GTK one.

Usage: ui_to_table.py OUTPUT.cpp LAYOUT.ui...
"""
import sys
import xml.etree.ElementTree as ElementTree

KINDS = {
    "GtkLabel": "Label",
    "GtkImage": "Image",
    "GtkRadioButton": "RadioButton",
    "GtkFrame": "GroupBox",
    "GtkMenuBar": "MenuBar",
    "GtkMenu": "Menu",
    "GtkMenuItem": "MenuItem",
}
# Containers that only arrange: their children belong to the enclosing parent.
ARRANGING = {"GtkFixed", "GtkOverlay", "GtkEventBox", "GtkBox"}
STYLES = {
    "bold": "Bold",
    "underlined": "Underlined",
    "link": "Link",
    "size-9": "Height9",
    "size-13": "Height13",
    "kalmeo-narrow-text": "NarrowText",
}
MODIFIERS = {"GDK_CONTROL_MASK": "Ctrl", "GDK_SHIFT_MASK": "Shift", "GDK_MOD1_MASK": "Alt"}


class LayoutError(Exception):
    pass


def properties(node, tag="property"):
    return {p.get("name"): (p.text or "") for p in node.findall(tag)}


def packing(child):
    pack = child.find("packing")
    return properties(pack) if pack is not None else {}


def number(props, name, default):
    return int(props[name]) if name in props else default


def classes(node):
    style = node.find("style")
    return [c.get("name") for c in style.findall("class")] if style is not None else []


def truth(text):
    return text.strip().lower() in ("true", "yes", "1")


def shortcut(node):
    accelerator = node.find("accelerator")
    if accelerator is None:
        return ""
    parts = [MODIFIERS[m.strip()] for m in (accelerator.get("modifiers") or "").split("|") if m.strip()]
    return "+".join(parts + [accelerator.get("key")])


class Form:
    def __init__(self, window):
        self.name = window.get("id")
        props = properties(window)
        self.caption = props.get("title", "")
        self.resizable = truth(props.get("resizable", "True"))
        self.dialog = props.get("type-hint", "normal") == "dialog"
        self.client = None
        self.controls = []

    def walk(self, node, parent, origin, inherited, packed):
        """Visits `node` and what it holds. `origin` is where the enclosing
        parent's coordinates start, `packed` the node's own packing."""
        kind_name = node.get("class")
        name = node.get("id")
        props = properties(node)
        node_classes = classes(node)
        left = origin[0] + number(packed, "x", 0)
        top = origin[1] + number(packed, "y", 0)
        style = inherited | {STYLES[c] for c in node_classes if c in STYLES}
        own_style = {"AccessKey"} if truth(props.get("use-underline", "False")) else set()

        if "kalmeo-client" in node_classes:
            self.client = (number(props, "width-request", -1), number(props, "height-request", -1))
            origin = (0, 0)
            left = top = 0
        kind = KINDS.get(kind_name)
        if name == "WebBrowser1" or (kind_name == "GtkBox" and truth(props.get("hexpand", "False"))
                                     and truth(props.get("vexpand", "False"))):
            kind = "Browser"
        if kind is not None and name is not None:
            self.controls.append({
                "name": name,
                "kind": kind,
                "parent": parent,
                "left": left if kind not in ("Menu", "MenuItem", "MenuBar") else 0,
                "top": top if kind not in ("Menu", "MenuItem", "MenuBar") else 0,
                "width": number(props, "width-request", -1),
                "height": number(props, "height-request", -1),
                "text": props.get("label", ""),
                "style": sorted(style | own_style) if kind in ("Label", "RadioButton", "GroupBox") else [],
                "picture": props.get("resource", ""),
                "visible": truth(props.get("visible", "False")),
                "clickable": False,
                "fills": kind == "Browser",
                "shortcut": shortcut(node),
            })
            if kind == "GroupBox":
                # The box's controls lie over it, counted from its corner.
                parent, origin = name, (0, 0)
            elif kind in ("MenuBar", "Menu", "MenuItem"):
                parent = name
            elif kind_name not in ARRANGING:
                for child in node.findall("child"):
                    raise LayoutError(f"{self.name}.{name}: a {kind_name} holds no controls")
        elif kind_name == "GtkEventBox":
            # Its one label takes clicks.
            before = len(self.controls)
            for child in node.findall("child"):
                self.walk(child.find("object"), parent, (left, top), style, {})
            for control in self.controls[before:]:
                control["clickable"] = True
            return
        elif kind_name == "GtkOverlay":
            # A group box with its controls laid over it: the overlay's place
            # is the box's place, and the overlaid controls count from the
            # box's corner.
            children = [child.find("object") for child in node.findall("child")]
            frames = [c for c in children if c is not None and c.get("class") == "GtkFrame"]
            if len(frames) != 1:
                raise LayoutError(f"{self.name}.{name}: an overlay holds one group box and its controls")
            box = frames[0]
            self.walk(box, parent, (left, top), style, {})
            for child in children:
                if child is not None and child is not box:
                    self.walk(child, box.get("id"), (0, 0), style, {})
            return
        elif kind_name not in ARRANGING and kind_name != "GtkWindow":
            raise LayoutError(f"{self.name}: no table form for {kind_name} {name or ''}".rstrip())

        if kind_name == "GtkFixed" and "kalmeo-client" not in node_classes:
            origin = (left, top)
        elif kind_name == "GtkFixed":
            origin = (0, 0)
        for child in node.findall("child"):
            obj = child.find("object")
            if obj is not None:
                self.walk(obj, parent, origin, style if kind is None else inherited, packing(child))


def read_layout(path):
    root = ElementTree.parse(path).getroot()
    forms = []
    popups = []
    for node in root.findall("object"):
        if node.get("class") == "GtkWindow":
            form = Form(node)
            form.walk(node, "", (0, 0), set(), {})
            if form.client is None:
                raise LayoutError(f"{path}: {form.name} has no client area (class kalmeo-client)")
            forms.append(form)
        elif node.get("class") == "GtkMenu":
            popups.append(node)
    for popup in popups:
        if not forms:
            raise LayoutError(f"{path}: a popup menu without a window")
        forms[0].walk(popup, "", (0, 0), set(), {})
    return forms


def literal(text):
    """A C++ literal of the UTF-8 bytes, every byte outside printable ASCII
    as a three-digit octal escape, so no source character set matters."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 32 <= byte < 127:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def emit(forms):
    lines = [
        "// Generated by tools/ui-to-table from forms/*.ui; edit the layouts, not this file.",
        '#include "toolkit/win32/LayoutTables.h"',
        "",
        "namespace toolkit::win32::layout {",
        "namespace {",
        "",
    ]
    for form in forms:
        lines.append(f"const Control {form.name}Controls[] = {{")
        for c in form.controls:
            style = " | ".join(c["style"]) if c["style"] else "0"
            lines.append(
                f'    {{{literal(c["name"])}, Kind::{c["kind"]}, {literal(c["parent"])}, {c["left"]}, {c["top"]}, '
                f'{c["width"]}, {c["height"]}, {literal(c["text"])}, {style}, {literal(c["picture"])}, '
                f'{str(c["visible"]).lower()}, {str(c["clickable"]).lower()}, {str(c["fills"]).lower()}, '
                f'{literal(c["shortcut"])}}},')
        lines.append("};")
        lines.append("")
    lines.append("const Form AllForms[] = {")
    for form in forms:
        lines.append(
            f"    {{{literal(form.name)}, {literal(form.caption)}, {form.client[0]}, {form.client[1]}, "
            f"{str(form.resizable).lower()}, {str(form.dialog).lower()}, {form.name}Controls}},")
    lines += [
        "};",
        "",
        "} // namespace",
        "",
        "std::span<const Form> Forms()",
        "{",
        "    return AllForms;",
        "}",
        "",
        "const Form* FindForm(std::string_view name)",
        "{",
        "    for (const Form& form : AllForms) {",
        "        if (name == form.name)",
        "            return &form;",
        "    }",
        "    return nullptr;",
        "}",
        "",
        "const Control* FindControl(const Form& form, std::string_view name)",
        "{",
        "    for (const Control& control : form.controls) {",
        "        if (name == control.name)",
        "            return &control;",
        "    }",
        "    return nullptr;",
        "}",
        "",
        "} // namespace toolkit::win32::layout",
        "",
    ]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    output, layouts = sys.argv[1], sys.argv[2:]
    try:
        forms = [form for path in layouts for form in read_layout(path)]
    except (LayoutError, ElementTree.ParseError, ValueError) as error:
        print(f"ui_to_table: {error}", file=sys.stderr)
        return 1
    text = emit(forms)
    try:
        with open(output, encoding="utf-8") as existing:
            if existing.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
