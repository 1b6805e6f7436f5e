#pragma once

// The seam between the effect and its editor. plugin/ declares the factory and calls it once, in
// the effect's constructor; the editor build that a deliverable links defines it (editor/ for the
// VST deliverable, an editor built for the front end in the others), and a build without an editor
// defines it to answer null. plugin/ itself therefore links no editor, no control kit and no
// window system.

class AEffEditor;
class AudioEffect;

/**
 * Makes the editor of `effect`, or answers null for an effect without one. The editor's base
 * registers it with `effect` (which then owns and deletes it); the effect sets it once more
 * through setEditor, so a factory that answers null leaves the effect without an editor and
 * without the has-editor flag. Called from the effect's constructor, user-interface thread; may
 * allocate; a throw leaves the constructor.
 */
AEffEditor* createEffectEditor(AudioEffect* effect);
