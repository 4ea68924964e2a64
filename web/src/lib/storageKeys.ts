// Every name the pages keep data under in page storage, and the names of the two secrets, which once
// lived there too. Users' saved calls and settings are found by these exact texts (both casings are
// as released), so they never change.

export const CALLS_INDEX_KEY = 'Quillory.sessions.index';
/** Followed by the call's id: one saved call's record. */
export const CALL_KEY_PREFIX = 'Quillory.session.';
export const KNOWLEDGE_KEY = 'Quillory.kb.docs';
/** Followed by the time it was set aside: a stored document list that could not be read whole. */
export const KNOWLEDGE_DAMAGED_PREFIX = 'Quillory.kb.docs.damaged.';

/** How many calls and documents the record store held, so a store the browser emptied can be told. */
export const HELD_COUNTS_KEY = 'Quillory.heldCounts';

export const PROFILE_KEY = 'Quillory.profile';
export const GLOSSARY_KEY = 'Quillory.glossary';
export const RAW_MIC_KEY = 'Quillory.rawMic';
export const LLM_PROVIDER_KEY = 'Quillory.llmProvider';
export const STT_PROVIDER_KEY = 'Quillory.sttProvider';
export const OLLAMA_MODEL_KEY = 'Quillory.ollamaModel';
export const HOSTED_BASE_KEY = 'Quillory.proxyBase';
export const UI_MODE_KEY = 'quillory.uiMode';
export const ONBOARDED_KEY = 'quillory.onboarded';

export const GROQ_KEY_SECRET = 'Quillory.groqKey';
export const SESSION_TOKEN_SECRET = 'Quillory.sessionToken';
