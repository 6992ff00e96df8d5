"""Greets the name given in the input envelope.

Reads the whole input envelope from standard input, writes exactly one output envelope to
standard output and keeps every diagnostic on standard error.
"""

import json
import platform
import sys


def main() -> int:
    try:
        envelope = json.load(sys.stdin)
        inputs = envelope["inputs"]
        context = envelope["context"]
    except (ValueError, KeyError, TypeError) as error:
        print(f"hello_world.py: unreadable input envelope: {error}", file=sys.stderr)
        return 2

    name = str(inputs.get("name") or "world").strip() or "world"
    outputs = {
        "greeting": f"Hello, {name}! Greetings from Python.",
        "runtime_version": platform.python_version(),
        "step_id": context.get("step_id", ""),
    }
    audit = {"workflow_id": context.get("workflow_id", ""), "inputs_seen": sorted(inputs)}
    json.dump({"outputs": outputs, "audit": audit}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
