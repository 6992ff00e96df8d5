'use strict';

// Greets the name given in the input envelope.
//
// Reads the whole input envelope from standard input, writes exactly one output envelope to
// standard output and keeps every diagnostic on standard error.

const chunks = [];
process.stdin.on('data', (chunk) => chunks.push(chunk));
process.stdin.on('end', () => {
  let envelope;
  try {
    envelope = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    if (!envelope || typeof envelope.inputs !== 'object' || typeof envelope.context !== 'object') {
      throw new Error('inputs and context must be objects');
    }
  } catch (error) {
    process.stderr.write(`hello_world.js: unreadable input envelope: ${error.message}\n`);
    process.exitCode = 2;
    return;
  }

  const { inputs, context } = envelope;
  const name = String(inputs.name || 'world').trim() || 'world';
  const outputs = {
    greeting: `Hello, ${name}! Greetings from Node.`,
    runtime_version: process.versions.node,
    step_id: context.step_id || '',
  };
  const audit = { workflow_id: context.workflow_id || '', inputs_seen: Object.keys(inputs).sort() };
  process.stdout.write(`${JSON.stringify({ outputs, audit })}\n`);
});
