#!/usr/bin/python3
# Reads SystemConfig.json and SystemConfig.qzo as another program would, with Python's own parsers
# (json on strict UTF-8; xml.etree and xml.dom, which must agree), and prints each device's alias from
# both files as hexadecimal UTF-8: "json HOST HEX" and "xml HOST HEX". Any failure to read or parse
# a file, or a text that is no Unicode, ends the run with status 1 and the reason.
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree


def main(json_path, xml_path):
    with open(json_path, "rb") as json_file:
        root = json.loads(json_file.read().decode("utf-8"))
    for device in root["devicelist"]:
        print("json", device["devName"], device.get("aliasName", "").encode("utf-8").hex())
    tree_items = xml.etree.ElementTree.parse(xml_path).getroot().find("devices").findall("item")
    dom_items = [node for node in xml.dom.minidom.parse(xml_path).getElementsByTagName("devices")[0].childNodes
                 if node.nodeType == node.ELEMENT_NODE and node.tagName == "item"]
    tree_names = [(item.get("hostname"), item.get("name")) for item in tree_items]
    dom_names = [(item.getAttribute("hostname"), item.getAttribute("name")) for item in dom_items]
    if tree_names != dom_names:
        raise ValueError("xml.etree and xml.dom read different devices")
    for host, name in tree_names:
        print("xml", host, name.encode("utf-8").hex())


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2])
    except Exception as error:  # any reason the files cannot be read is the answer
        print("unreadable:", type(error).__name__, error)
        sys.exit(1)
