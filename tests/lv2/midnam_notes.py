#!/usr/bin/env python3
"""Parses a MIDNAM document with a real XML parser and prints what a host's
piano roll takes from it: "model NAME", then "note NUMBER NAME" for every
note of the note name list that the channel name set uses. Exits 1 with a
message when the document is not well-formed XML or lacks those parts.

Usage: midnam_notes.py FILE
"""

import sys
import xml.etree.ElementTree as ET


def main():
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except ET.ParseError as error:
        sys.exit("not well-formed XML: %s" % error)
    if root.tag != "MIDINameDocument":
        sys.exit("the root is %s, not MIDINameDocument" % root.tag)
    device = root.find("MasterDeviceNames")
    if device is None or device.findtext("Model") is None:
        sys.exit("no MasterDeviceNames with a Model")
    name_set = device.find("ChannelNameSet")
    uses = name_set.find("UsesNoteNameList") if name_set is not None else None
    if uses is None:
        sys.exit("no channel name set using a note name list")
    notes = None
    for candidate in device.findall("NoteNameList"):
        if candidate.get("Name") == uses.get("Name"):
            notes = candidate
    if notes is None:
        sys.exit("no note name list named %s" % uses.get("Name"))
    print("model %s" % device.findtext("Model"))
    for note in notes.findall("Note"):
        print("note %s %s" % (note.get("Number"), note.get("Name")))


if __name__ == "__main__":
    main()
