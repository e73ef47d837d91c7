/*
 * Writes and reads FLAC Vorbis comments through libFLAC, translating four comment names to and
 * from metadata keys. Writing edits the block chain in memory and touches the file only in the
 * final step; reading returns the tags as string pairs.
 */
#include "FlacTags.h"

#include <FLAC/metadata.h>

namespace audio_engine::FlacTags
{
namespace
{
struct CommentKey
{
    const char* comment;
    const char* key;
};

// Comment names must be upper case, since read compares them with upper-cased names.
const CommentKey commentKeys[] = {
    { "ENCODER", "encoder" }, { "TITLE", "id3title" }, { "ARTIST", "id3artist" }, { "ALBUM", "id3album" }
};

// Replaces the first comment of this name and removes further ones, or adds it if there is none.
bool setComment (FLAC__StreamMetadata* block, const char* name, const juce::String& value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (! FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name, value.toRawUTF8()))
        return false;
    // The block takes the entry's memory (copy = false).
    return FLAC__metadata_object_vorbiscomment_replace_comment (block, entry, true, false);
}
} // namespace

bool write (const juce::File& flacFile, const juce::StringPairArray& metadata)
{
    bool anything = false;
    for (auto& ck : commentKeys)
        anything = anything || metadata.getValue (ck.key, {}).isNotEmpty();
    // With no value to store, succeeds without opening the file.
    if (! anything)
        return true;

    auto* chain = FLAC__metadata_chain_new();
    if (chain == nullptr)
        return false;

    bool ok = FLAC__metadata_chain_read (chain, flacFile.getFullPathName().toRawUTF8());
    // Points into the chain, which owns the block once it is inserted.
    FLAC__StreamMetadata* comments = nullptr;

    if (ok)
    {
        auto* iterator = FLAC__metadata_iterator_new();
        FLAC__metadata_iterator_init (iterator, chain);
        // The iterator starts on the first block, so that block is tested before moving on.
        do
        {
            if (FLAC__metadata_iterator_get_block_type (iterator) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                comments = FLAC__metadata_iterator_get_block (iterator);
        } while (comments == nullptr && FLAC__metadata_iterator_next (iterator));

        if (comments == nullptr)
        {
            // After STREAMINFO, the first block.
            FLAC__metadata_iterator_init (iterator, chain);
            comments = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
            ok = comments != nullptr && FLAC__metadata_iterator_insert_block_after (iterator, comments);
            // After a failed insertion the chain has not taken the block, so it must be deleted
            // here.
            if (! ok && comments != nullptr)
                FLAC__metadata_object_delete (comments);
        }
        FLAC__metadata_iterator_delete (iterator);
    }

    if (ok)
        for (auto& ck : commentKeys)
        {
            const auto value = metadata.getValue (ck.key, {});
            // Empty values leave existing tags as they are.
            if (value.isNotEmpty())
                ok = ok && setComment (comments, ck.comment, value);
        }

    if (ok)
    {
        // Gathers the padding at the end, where the write can use it to absorb the size change
        // instead of rewriting the whole file.
        FLAC__metadata_chain_sort_padding (chain);
        ok = FLAC__metadata_chain_write (chain, true, false);
    }

    FLAC__metadata_chain_delete (chain);
    return ok;
}

juce::StringPairArray read (const juce::File& flacFile)
{
    juce::StringPairArray result;
    FLAC__StreamMetadata* tags = nullptr;
    if (! FLAC__metadata_get_tags (flacFile.getFullPathName().toRawUTF8(), &tags) || tags == nullptr)
        return result;

    const auto& vc = tags->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
    {
        const juce::String text (juce::CharPointer_UTF8 ((const char*) vc.comments[i].entry), (size_t) vc.comments[i].length);
        // Names are case-insensitive: "Title=Intro" becomes id3title, while "genre=Jazz" is kept
        // as GENRE.
        const auto name = text.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
        juce::String key = name;
        for (auto& ck : commentKeys)
            if (name == ck.comment)
                key = ck.key;
        // Splits at the first "=", so later ones stay in the value; a repeated name keeps its last
        // value.
        result.set (key, text.fromFirstOccurrenceOf ("=", false, false));
    }

    FLAC__metadata_object_delete (tags);
    return result;
}
} // namespace audio_engine::FlacTags
