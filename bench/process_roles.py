"""What each process of a player's tree is, and its memory, read from /proc.

A role groups processes alike across engines (the host, the web content, the network, the rest) so
the table can set WebKitGTK's processes beside Chromium's; a kind names the process itself.
"""
import contextlib
import os

ROLES = ("host", "web", "network", "other")

# Chromium's utility processes by the service they run.
CHROMIUM_SERVICES = {"network.mojom.NetworkService": ("network", "network service"),
                     "audio.mojom.AudioService": ("other", "audio service"),
                     "storage.mojom.StorageService": ("other", "storage service")}


def comm(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    return ""


def cmdline(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # Chromium rewrites its children's command lines as one string, the arguments joined by spaces.
            return f.read().decode(errors="replace").replace("\0", " ").split()
    return []


def role(pid, root):
    """(role, kind) of a process of the tree that starts at root."""
    name = comm(pid)
    if pid == root:
        return "host", "browser" if name == "chromium" else name
    if name.startswith("WebKitWebProces"):
        return "web", "WebKitWebProcess"
    if name.startswith("WebKitNetworkPr"):
        return "network", "WebKitNetworkProcess"
    args = cmdline(pid)
    kind = next((a.split("=", 1)[1] for a in args if a.startswith("--type=")), None)
    if kind is None:
        return "other", name
    if kind == "renderer":
        return "web", "renderer"
    service = next((a.split("=", 1)[1] for a in args if a.startswith("--utility-sub-type=")), "")
    if service in CHROMIUM_SERVICES:
        return CHROMIUM_SERVICES[service]
    return "other", f"{kind} {service.split('.')[0]}".strip() if kind == "utility" else kind


def memory(pid):
    """(PSS, private, private dirty) in bytes; private is Private_Clean + Private_Dirty, what no other
    process maps now. A library page another process stops mapping turns private (clean), so only
    the dirty part is untouched by other processes' coming and going."""
    pss = private = dirty = 0
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == "Pss":
                    pss = int(value.split()[0]) * 1024
                elif key in ("Private_Clean", "Private_Dirty"):
                    private += int(value.split()[0]) * 1024
                    if key == "Private_Dirty":
                        dirty = int(value.split()[0]) * 1024
    return pss, private, dirty
