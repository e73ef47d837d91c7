"""Stand-in for Tolvan's local AI sidecar: same protocol on the loopback address, deterministic results."""
