#pragma once
// Generic collection XML: a whole entry list with every folder and entry below it as plain,
// unencrypted XML mirroring the stored properties ("p" elements with name and type kind, "ci"
// per collection item, "li" per string-list line). Protected values are written in plain text.
#include <functional>

class QIODevice;
class TInfo2Item;
class TInfo2Items;
class TXmlNode;
struct TPropTable;

// Asked for every entry and folder before it is written; clear Allow to leave it out (a folder
// with everything below it).
using TCollectionXmlFilter = std::function<void(TInfo2Items& List, TInfo2Item& Entry, bool& Allow)>;

void SaveCollectionToXmlFile(QIODevice& Stream, TInfo2Items& List, const TCollectionXmlFilter& Filter = {});
// Replaces the list's content. No root element raises Exception "Invalid XML format".
void LoadCollectionFromXmlFile(QIODevice& Stream, TInfo2Items& List);
// Fills one object of the given class from one node.
void LoadCollectionItemFromXml(const TPropTable& Table, void* Object, const TXmlNode& Node);
