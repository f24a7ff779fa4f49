#pragma once
// The second-password and seal prompts of the entry editor, registered by the layers above.
class TInfo2Item;
class TPassFile;

class IEntryPrompts {
public:
    virtual ~IEntryPrompts() = default;
    virtual bool AskEntrySecondPassword(TInfo2Item* entry) = 0;
    virtual bool AskDatabaseSecondPassword(TPassFile* database) = 0;
    virtual bool ExecuteSealQuery(TInfo2Item* entry) = 0;
};
// nullptr: an entry or database that needs a prompt is refused.
void SetEntryPrompts(IEntryPrompts* prompts);
IEntryPrompts* EntryPrompts();
