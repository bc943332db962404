"""Checks that an executable's threads reserve 1 MiB of stack by default:
the optional header's SizeOfStackReserve, which every thread started with
a stack size of 0 gets (the updater's extraction and search threads)."""
import sys

import pefile  # Debian's python3-pefile

EXPECTED = 1 << 20


def main():
    pe = pefile.PE(sys.argv[1], fast_load=True)
    reserve = pe.OPTIONAL_HEADER.SizeOfStackReserve
    print(f"{sys.argv[1]}: {reserve} bytes of stack reserved; expected {EXPECTED}")
    return 0 if reserve == EXPECTED else 1


if __name__ == "__main__":
    sys.exit(main())
