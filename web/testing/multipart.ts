// Parses multipart/form-data bodies as browsers send them from FormData, for the stand-in servers.
//
//   const form = parseMultipart(body, req.headers['content-type'] ?? '');
//   form.parts.map((p) => p.name);   // in the order the page appended them
//   form.files.file?.data;           // the uploaded bytes

export interface MultipartPart {
  name: string;
  /** Present for file parts, as the Content-Disposition gave it. */
  filename?: string;
  contentType?: string;
  data: Buffer;
}

export interface MultipartForm {
  parts: MultipartPart[];
  /** Text value of each non-file part (the last one wins for a repeated name). */
  fields: Record<string, string>;
  /** Each file part by field name (the last one wins for a repeated name). */
  files: Record<string, MultipartPart>;
}

export function multipartBoundary(contentType: string): string | null {
  if (!/^multipart\/form-data\b/i.test(contentType.trim())) return null;
  const match = /;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  return match ? (match[1] ?? match[2] ?? null) : null;
}

/** Throws an Error naming what is malformed; the stand-ins turn it into a 400 reply. */
export function parseMultipart(body: Buffer, contentType: string): MultipartForm {
  const boundary = multipartBoundary(contentType);
  if (!boundary) throw new Error(`not a multipart/form-data content type: ${contentType || '(none)'}`);
  const delimiter = Buffer.from(`--${boundary}`);
  const form: MultipartForm = { parts: [], fields: {}, files: {} };

  let cursor = body.indexOf(delimiter);
  if (cursor < 0) throw new Error('multipart body holds no boundary');
  for (;;) {
    cursor += delimiter.length;
    if (body.subarray(cursor, cursor + 2).toString() === '--') return form;
    if (body.subarray(cursor, cursor + 2).toString() !== '\r\n') throw new Error('malformed boundary line');
    cursor += 2;
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), cursor);
    if (next < 0) throw new Error('multipart body ends without a closing boundary');
    const part = parsePart(body.subarray(cursor, next));
    form.parts.push(part);
    if (part.filename === undefined) form.fields[part.name] = part.data.toString('utf8');
    else form.files[part.name] = part;
    cursor = next + 2;
  }
}

function parsePart(raw: Buffer): MultipartPart {
  const headerEnd = raw.indexOf('\r\n\r\n');
  if (headerEnd < 0) throw new Error('multipart part without a header block');
  const headers = new Map<string, string>();
  for (const line of raw.subarray(0, headerEnd).toString('utf8').split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const disposition = headers.get('content-disposition') ?? '';
  const name = dispositionParam(disposition, 'name');
  if (name === undefined) throw new Error('multipart part without a field name');
  const part: MultipartPart = { name, data: Buffer.from(raw.subarray(headerEnd + 4)) };
  const filename = dispositionParam(disposition, 'filename');
  if (filename !== undefined) part.filename = filename;
  const type = headers.get('content-type');
  if (type !== undefined) part.contentType = type;
  return part;
}

function dispositionParam(disposition: string, param: string): string | undefined {
  const match = new RegExp(`;\\s*${param}="((?:[^"\\\\]|\\\\.)*)"`, 'i').exec(disposition);
  if (match) return (match[1] ?? '').replace(/%22/g, '"').replace(/%0D/g, '\r').replace(/%0A/g, '\n');
  const bare = new RegExp(`;\\s*${param}=([^;\\s]+)`, 'i').exec(disposition);
  return bare ? bare[1] : undefined;
}
