"""Static reader of custom node packages: it parses their sources and never imports or runs them."""

import ast
import json
import math
import os
import stat
import time

MAX_FILE_BYTES = 2 * 1024 * 1024
MAX_FILES = 5000
MAX_DEPTH = 8
TIME_LIMIT_S = 6.0
MAX_HOPS = 4
CLASS_MAPPINGS = "NODE_CLASS_MAPPINGS"
DISPLAY_MAPPINGS = "NODE_DISPLAY_NAME_MAPPINGS"
WIDGET_DEFAULTS = {"INT": 0, "FLOAT": 0.0, "STRING": "", "BOOLEAN": False}


class NotStatic(Exception):
    pass


class NotLiteral(Exception):
    pass


def _skipped(name):
    return name.startswith(".") or name == "__pycache__"


def _is_plain(path, want_dir):
    try:
        info = os.lstat(path)
    except OSError:
        return False
    if stat.S_ISLNK(info.st_mode):
        return False
    return stat.S_ISDIR(info.st_mode) if want_dir else stat.S_ISREG(info.st_mode)


class Budget:
    def __init__(self):
        self.files = 0
        self.deadline = time.monotonic() + TIME_LIMIT_S

    def expired(self):
        return time.monotonic() > self.deadline


def _json_safe(value):
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, (list, tuple)):
        return [_json_safe(v) for v in value]
    if isinstance(value, dict):
        return {str(k): _json_safe(v) for k, v in value.items()}
    if isinstance(value, (str, int, float, bool)) or value is None:
        return value
    return str(value)


class Package:
    """One node package: a folder with __init__.py or a single top-level .py file."""

    def __init__(self, root, entry, budget, errors):
        self.name = entry[:-3] if entry.endswith(".py") and not os.path.isdir(os.path.join(root, entry)) else entry
        self.path = os.path.join(root, entry)
        self.is_file = entry.endswith(".py") and _is_plain(self.path, False)
        self.label = entry
        self.budget = budget
        self.errors = errors
        self.trees = {}       # relative path -> module or None when unreadable
        self.files = self._list_files()

    def _list_files(self):
        if self.is_file:
            return [os.path.basename(self.path)]
        found = []

        def walk(folder, relative, depth):
            if depth > MAX_DEPTH:
                return
            try:
                names = sorted(os.listdir(folder))
            except OSError:
                return
            for name in names:
                if _skipped(name) or self.budget.files >= MAX_FILES:
                    continue
                full = os.path.join(folder, name)
                rel = name if not relative else relative + "/" + name
                if name.endswith(".py") and _is_plain(full, False):
                    self.budget.files += 1
                    found.append(rel)
                elif _is_plain(full, True) and not name.endswith(".disabled"):
                    walk(full, rel, depth + 1)

        walk(self.path, "", 1)
        return sorted(found)

    def _error_name(self, relative):
        return self.label if self.is_file else "%s/%s" % (self.label, relative)

    def tree(self, relative):
        if relative in self.trees:
            return self.trees[relative]
        self.trees[relative] = None
        full = self.path if self.is_file else os.path.join(self.path, *relative.split("/"))
        try:
            if not _is_plain(full, False):
                return None
            if os.lstat(full).st_size > MAX_FILE_BYTES:
                self.errors.append("%s: file larger than 2 MiB" % self._error_name(relative))
                return None
            with open(full, "rb") as handle:
                source = handle.read(MAX_FILE_BYTES + 1)
            self.trees[relative] = ast.parse(source, filename=relative)
        except SyntaxError as err:
            self.errors.append("%s: SyntaxError line %s: %s" % (self._error_name(relative), err.lineno, err.msg))
        except (ValueError, RecursionError, MemoryError) as err:
            self.errors.append("%s: %s: %s" % (self._error_name(relative), type(err).__name__, err))
        except OSError:
            pass
        return self.trees[relative]

    def entry_module(self):
        return os.path.basename(self.path) if self.is_file else "__init__.py"

    def resolve_relative(self, current, module, level):
        """Package-relative file of "from <dots><module> import ...", or None outside the package."""
        if self.is_file or level < 1:
            return None
        parts = current.split("/")[:-1]
        if level - 1 > len(parts):
            return None
        base = parts[:len(parts) - (level - 1)]
        if module:
            base = base + module.split(".")
        candidates = ["/".join(base) + ".py", "/".join(base + ["__init__.py"])]
        for candidate in candidates:
            candidate = candidate.lstrip("/")
            if candidate in self.files:
                return candidate
        return None


class MappingReader:
    """Follows the static forms a node mapping is written in, across at most four imports."""

    def __init__(self, package):
        self.package = package

    def read(self, relative, name, hops=0):
        if hops > MAX_HOPS:
            raise NotStatic()
        tree = self.package.tree(relative)
        if tree is None:
            return None
        imports = {}
        result = None
        for stmt in tree.body:
            if isinstance(stmt, ast.ImportFrom):
                for alias in stmt.names:
                    bound = alias.asname or alias.name
                    imports[bound] = (stmt.module, stmt.level, alias.name)
                    if bound == name:
                        target = self.package.resolve_relative(relative, stmt.module, stmt.level)
                        if target is None:
                            raise NotStatic()
                        result = self.read(target, alias.name, hops + 1)
            elif isinstance(stmt, (ast.Assign, ast.AnnAssign)):
                targets = stmt.targets if isinstance(stmt, ast.Assign) else [stmt.target]
                for target in targets:
                    if isinstance(target, ast.Name) and target.id == name:
                        result = self._dict(stmt.value, relative, imports, hops)
                    elif (isinstance(target, ast.Subscript) and isinstance(target.value, ast.Name)
                          and target.value.id == name):
                        key = target.slice
                        if not (isinstance(key, ast.Constant) and isinstance(key.value, str)) or result is None:
                            raise NotStatic()
                        result[key.value] = self._value(stmt.value)
            elif (isinstance(stmt, ast.Expr) and isinstance(stmt.value, ast.Call)
                  and isinstance(stmt.value.func, ast.Attribute) and stmt.value.func.attr == "update"
                  and isinstance(stmt.value.func.value, ast.Name) and stmt.value.func.value.id == name):
                call = stmt.value
                if result is None or len(call.args) != 1 or call.keywords:
                    raise NotStatic()
                result.update(self._dict(call.args[0], relative, imports, hops))
            elif self._touches(stmt, name):
                raise NotStatic()
        return result

    @staticmethod
    def _touches(stmt, name):
        for node in ast.walk(stmt):
            if isinstance(node, ast.Name) and node.id == name and isinstance(node.ctx, (ast.Store, ast.Del)):
                return True
            if (isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id == name
                    and isinstance(node.ctx, (ast.Store, ast.Del))):
                return True
            if (isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) and node.value.id == name
                    and node.attr in ("update", "setdefault", "pop", "clear")):
                return True
        return False

    def _dict(self, node, relative, imports, hops):
        if not isinstance(node, ast.Dict):
            raise NotStatic()
        result = {}
        for key, value in zip(node.keys, node.values):
            if key is None:
                if not isinstance(value, ast.Name) or value.id not in imports:
                    raise NotStatic()
                module, level, original = imports[value.id]
                target = self.package.resolve_relative(relative, module, level)
                if target is None:
                    raise NotStatic()
                merged = self.read(target, original, hops + 1)
                if merged is None:
                    raise NotStatic()
                result.update(merged)
            elif isinstance(key, ast.Constant) and isinstance(key.value, str):
                result[key.value] = self._value(value)
            else:
                raise NotStatic()
        return result

    @staticmethod
    def _value(node):
        if isinstance(node, ast.Name):
            return node.id
        if isinstance(node, ast.Attribute):
            return node.attr
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return node.value
        raise NotStatic()


def literal(node, names, follow=True):
    """Value of a literal expression; module-level names bound to literals are followed once."""
    if isinstance(node, ast.Constant):
        return node.value
    if isinstance(node, (ast.Tuple, ast.List)):
        return [literal(item, names, follow) for item in node.elts]
    if isinstance(node, ast.Dict):
        if any(key is None for key in node.keys):
            raise NotLiteral()
        return {literal(k, names, follow): literal(v, names, follow) for k, v in zip(node.keys, node.values)}
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
        value = literal(node.operand, names, follow)
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise NotLiteral()
        return -value if isinstance(node.op, ast.USub) else value
    if isinstance(node, ast.Name) and follow and node.id in names:
        return literal(names[node.id], names, False)
    raise NotLiteral()


def module_literals(tree):
    names = {}
    for stmt in tree.body:
        if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
            names[stmt.targets[0].id] = stmt.value
    return names


def find_class(package, class_name):
    for relative in package.files:
        tree = package.tree(relative)
        if tree is None:
            continue
        for stmt in tree.body:
            if isinstance(stmt, ast.ClassDef) and stmt.name == class_name:
                return stmt, tree
    return None, None


def describe_class(class_node, tree, category_default):
    names = module_literals(tree)
    category, outputs, input_types = category_default, [], None
    for stmt in class_node.body:
        if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
            attr = stmt.targets[0].id
            if attr == "CATEGORY" and isinstance(stmt.value, ast.Constant) and isinstance(stmt.value.value, str):
                category = stmt.value.value
            elif attr == "RETURN_TYPES":
                try:
                    values = literal(stmt.value, names)
                    outputs = [v for v in values if isinstance(v, str)] if isinstance(values, list) else []
                except NotLiteral:
                    outputs = []
        elif isinstance(stmt, ast.FunctionDef) and stmt.name == "INPUT_TYPES":
            returns = [s for s in stmt.body if isinstance(s, ast.Return)]
            if not returns or returns[-1].value is None:
                raise NotLiteral()
            input_types = literal(returns[-1].value, names)
    if not isinstance(input_types, dict):
        raise NotLiteral()
    pins, widgets, defaults = [], [], {}
    for section in ("required", "optional"):
        entries = input_types.get(section) or {}
        if not isinstance(entries, dict):
            continue
        for name, spec in entries.items():
            kind = spec[0] if isinstance(spec, list) and spec else spec
            options = spec[1] if isinstance(spec, list) and len(spec) > 1 and isinstance(spec[1], dict) else {}
            is_widget = isinstance(kind, list) or kind in WIDGET_DEFAULTS
            if is_widget and options.get("forceInput") is not True:
                widgets.append(str(name))
                if "default" in options:
                    default = options["default"]
                elif isinstance(kind, list):
                    default = kind[0] if kind else ""
                else:
                    default = WIDGET_DEFAULTS[kind]
                defaults[str(name)] = _json_safe(default)
            else:
                pins.append(str(name))
    return category, pins, widgets, defaults, outputs


def scan_package(package, errors, seen):
    entry = package.entry_module()
    if package.is_file:
        entry = package.files[0]
    reader = MappingReader(package)
    try:
        mapping = reader.read(entry, CLASS_MAPPINGS)
    except (NotStatic, RecursionError):
        errors.append("%s: NODE_CLASS_MAPPINGS is not static" % package.name)
        return []
    if not mapping:
        return []
    try:
        display = reader.read(entry, DISPLAY_MAPPINGS) or {}
    except (NotStatic, RecursionError):
        display = {}
    nodes = []
    category_default = "custom_nodes/%s" % package.name
    for class_type, class_name in mapping.items():
        if class_type in seen:
            errors.append("%s: node %s already defined by %s" % (package.name, class_type, seen[class_type]))
            continue
        seen[class_type] = package.name
        node = {"classType": class_type, "displayName": str(display.get(class_type, class_type)),
                "category": category_default, "inputPinNames": [], "widgetNames": [], "widgetDefaults": {},
                "outputTypes": []}
        class_node, tree = find_class(package, class_name)
        if class_node is None:
            errors.append("%s: class %s of node %s not found" % (package.name, class_name, class_type))
        else:
            try:
                category, pins, widgets, defaults, outputs = describe_class(class_node, tree, category_default)
                node.update(category=category, inputPinNames=pins, widgetNames=widgets, widgetDefaults=defaults,
                            outputTypes=outputs)
            except (NotLiteral, RecursionError, TypeError, IndexError):
                errors.append("%s: INPUT_TYPES of %s is not a literal" % (package.name, class_name))
        nodes.append(node)
    return nodes


def list_packages(folder):
    entries = []
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return entries
    for name in names:
        if _skipped(name):
            continue
        full = os.path.join(folder, name)
        if name.endswith(".py") and _is_plain(full, False):
            entries.append(name)
        elif (_is_plain(full, True) and not name.endswith(".disabled")
              and _is_plain(os.path.join(full, "__init__.py"), False)):
            entries.append(name)
    return entries


def scan(folder):
    errors, nodes, seen = [], [], {}
    budget = Budget()
    entries = list_packages(folder)
    for index, entry in enumerate(entries):
        if budget.expired():
            errors.append("scan stopped after 6 s; %d packages not scanned" % (len(entries) - index))
            break
        package = Package(folder, entry, budget, errors)
        try:
            nodes.extend(scan_package(package, errors, seen))
        except RecursionError:
            errors.append("%s: RecursionError" % package.name)
    return {"errors": errors, "nodes": nodes}


def main(argv):
    if len(argv) != 1:
        print(json.dumps({"errors": ["usage: scan_custom_nodes.py <folder>"], "nodes": []}))
        return 2
    result = scan(argv[0])
    print(json.dumps(_json_safe(result)))
    return 0
