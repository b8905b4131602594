import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Badge, Button, Dialog, Radio, Select, TextField } from "../../components";
import {
  describe_filter,
  has_problems,
  validate_filter,
  type CheckedField,
  type FilterProblems,
} from "../../model/filterChecks";
import { FILTER_NAME_LIMIT, type Filter, type FilterDirection, type FilterProtocol } from "../../model/filters";
import { ChipInput } from "./ChipInput";
import { add_box_entries, FILTER_BOXES, type BoxField } from "./filterBoxes";

export const WIZARD_STEPS = ["Match", "Behaviour", "Review"] as const;

export const DIRECTION_CHOICES: { value: FilterDirection; label: string }[] = [
  { value: "any", label: "Either side" },
  { value: "from", label: "Source (sender) only" },
  { value: "to", label: "Destination (receiver) only" },
];

const PROTOCOL_CHOICES: { value: FilterProtocol; label: string }[] = [
  { value: "any", label: "Any" },
  { value: "TCP", label: "TCP" },
  { value: "UDP", label: "UDP" },
  { value: "ICMP", label: "ICMP" },
];

const MODE_CHOICES = [
  { value: "show", label: "Show only matches", note: "Packets that do not match disappear." },
  { value: "hide", label: "Hide matches", note: "Packets that match disappear." },
] as const;

export type FilterWizardProps<T extends Filter> = {
  // The filter to edit; the wizard works on a copy of it.
  filter: T;
  isNew: boolean;
  onClose: () => void;
  // Gets the edited copy with its name trimmed.
  onSave: (filter: T) => void;
  saving?: boolean;
};

// The three-step editor of one filter, in a modal dialog.
export function FilterWizard<T extends Filter>({
  filter,
  isNew,
  onClose,
  onSave,
  saving = false,
}: FilterWizardProps<T>) {
  const [draft, set_draft] = useState<T>(() => ({ ...filter }));
  const [step, set_step] = useState(0);
  const [shown, set_shown] = useState<FilterProblems>({});
  // Text typed into a box and not yet added, by box.
  const [typed, set_typed] = useState<Partial<Record<BoxField, string>>>({});

  const change = (fields: Partial<Filter>) => set_draft((current) => ({ ...current, ...fields }));

  // Leaving the first step adds what is still typed in the boxes; text that cannot be added
  // keeps the step open with the box's message, so nothing typed is ever dropped.
  function next() {
    if (step === 0) {
      let checked: T = draft;
      const problems: FilterProblems = {};
      for (const box of FILTER_BOXES) {
        const text = typed[box.field] ?? "";
        if (text.trim() === "") continue;
        const added = add_box_entries(box, checked[box.field], text);
        if ("problem" in added) problems[box.field as CheckedField] = added.problem;
        else checked = { ...checked, [box.field]: added.value };
      }
      const all = { ...validate_filter(checked), ...problems };
      if (has_problems(all)) {
        set_shown(all);
        return;
      }
      set_draft(checked);
      set_typed({});
      set_shown({});
    }
    set_step((current) => Math.min(current + 1, WIZARD_STEPS.length - 1));
  }

  function save() {
    const problems = validate_filter(draft);
    if (has_problems(problems)) {
      set_shown(problems);
      set_step(0);
      return;
    }
    onSave({ ...draft, name: draft.name.trim() });
  }

  // Every step is as tall as the tallest one shown so far (the first step, as a rule), so the
  // dialog keeps its size and Next stays under the pointer from step to step.
  const step_area = useRef<HTMLDivElement>(null);
  const tallest_step = useRef(0);
  useLayoutEffect(() => {
    const area = step_area.current;
    if (!area) return;
    tallest_step.current = Math.max(tallest_step.current, area.offsetHeight);
    area.style.minHeight = `${tallest_step.current}px`;
  });

  const last = step === WIZARD_STEPS.length - 1;
  return (
    <Dialog open title={isNew ? "Create Packet Filter" : "Edit Packet Filter"} onClose={onClose}>
      <div className="flex max-h-[70vh] flex-col gap-5">
        <div className="flex min-h-0 flex-col gap-5 overflow-y-auto pr-1">
          <p className="text-sm text-muted">Pick what to match, then what the filter does with it.</p>
          <ol className="flex gap-2 text-xs" aria-label="Steps">
            {WIZARD_STEPS.map((name, index) => (
              <li
                key={name}
                aria-current={index === step ? "step" : undefined}
                data-passed={index < step ? "" : undefined}
                className={
                  "flex items-center gap-1.5 rounded-pill border px-2.5 py-1 " +
                  (index === step
                    ? "border-accent/60 text-text"
                    : index < step
                      ? "border-success/40 text-success"
                      : "border-border text-muted")
                }
              >
                <span aria-hidden="true">{index < step ? "✓" : index + 1}</span>
                {name}
              </li>
            ))}
          </ol>
          <div ref={step_area} data-step-area="">
            {step === 0 && (
              <MatchStep
                draft={draft}
                shown={shown}
                change={change}
                typed={typed}
                onType={(field, text) => set_typed((current) => ({ ...current, [field]: text }))}
              />
            )}
            {step === 1 && <BehaviourStep draft={draft} change={change} />}
            {step === 2 && <ReviewStep draft={draft} />}
          </div>
        </div>
        <div className="flex shrink-0 flex-wrap justify-end gap-2">
          <Button type="button" variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          {step > 0 && (
            <Button type="button" variant="secondary" onClick={() => set_step(step - 1)}>
              Back
            </Button>
          )}
          {last ? (
            <Button type="button" loading={saving} onClick={save}>
              Save filter
            </Button>
          ) : (
            <Button type="button" onClick={next}>
              Next
            </Button>
          )}
        </div>
      </div>
    </Dialog>
  );
}

type StepProps = { draft: Filter; change: (fields: Partial<Filter>) => void };

const only_digits = (text: string) => text.replace(/[^0-9]/g, "");

type MatchStepProps = StepProps & {
  shown: FilterProblems;
  typed: Partial<Record<BoxField, string>>;
  onType: (field: BoxField, text: string) => void;
};

function MatchStep({ draft, shown, change, typed, onType }: MatchStepProps) {
  return (
    <div className="flex flex-col gap-4">
      <TextField
        label="Filter Name"
        placeholder="e.g., My Filter"
        maxLength={FILTER_NAME_LIMIT}
        value={draft.name}
        error={shown.name}
        onChange={(event) => change({ name: event.target.value })}
      />
      <Select
        label="Protocol"
        value={draft.protocol}
        options={PROTOCOL_CHOICES}
        onChange={(value) => change({ protocol: value as FilterProtocol })}
      />
      {FILTER_BOXES.map((box) => (
        <ChipInput
          key={box.field}
          box={box}
          value={draft[box.field]}
          text={typed[box.field] ?? ""}
          onTextChange={(text) => onType(box.field, text)}
          problem={shown[box.field as keyof FilterProblems]}
          onChange={(value) => change({ [box.field]: value })}
        />
      ))}
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-2 text-sm font-medium text-text">Packet Length Range</legend>
        <div className="grid grid-cols-2 gap-3">
          <SizeField
            label="Min length (bytes)"
            placeholder="0"
            value={draft.minBytes}
            error={shown.minBytes}
            onChange={(value) => change({ minBytes: value })}
          />
          <SizeField
            label="Max length (bytes)"
            placeholder="65535"
            value={draft.maxBytes}
            error={shown.maxBytes}
            onChange={(value) => change({ maxBytes: value })}
          />
        </div>
        <p className="text-xs text-muted">Optional. Specify packet size constraints in bytes.</p>
      </fieldset>
    </div>
  );
}

function SizeField(props: {
  label: string;
  placeholder: string;
  value: string;
  error?: string;
  onChange: (value: string) => void;
}) {
  return (
    <TextField
      label={props.label}
      placeholder={props.placeholder}
      inputMode="numeric"
      maxLength={7}
      value={props.value}
      error={props.error}
      onChange={(event) => props.onChange(only_digits(event.target.value))}
    />
  );
}

function BehaviourStep({ draft, change }: StepProps) {
  const group_id = useId();
  return (
    <div className="flex flex-col gap-5">
      <fieldset className="flex flex-col gap-2">
        <legend id={group_id} className="mb-2 text-sm font-medium text-text">
          What this filter does
        </legend>
        {MODE_CHOICES.map((choice) => (
          <div
            key={choice.value}
            className={
              "flex items-start gap-3 rounded-md border px-3 py-2.5 " +
              (draft.mode === choice.value ? "border-accent/60 bg-accent/10" : "border-border")
            }
          >
            <Radio
              id={`${group_id}-${choice.value}`}
              name={`${group_id}-mode`}
              value={choice.value}
              checked={draft.mode === choice.value}
              aria-describedby={`${group_id}-${choice.value}-note`}
              onChange={() => change({ mode: choice.value })}
              className="mt-0.5"
            />
            <div className="flex flex-col">
              <label htmlFor={`${group_id}-${choice.value}`} className="cursor-pointer text-sm font-medium text-text">
                {choice.label}
              </label>
              <span id={`${group_id}-${choice.value}-note`} className="text-xs text-muted">
                {choice.note}
              </span>
            </div>
          </div>
        ))}
      </fieldset>
      <div className="flex flex-col gap-1.5">
        <Select
          label="Which side to check"
          value={draft.direction}
          options={DIRECTION_CHOICES}
          onChange={(value) => change({ direction: value as FilterDirection })}
        />
        <p className="text-xs text-muted">Applies to the IP, Country, ISP and Ports boxes.</p>
      </div>
      <p className="text-sm text-muted">
        A packet must match every box you filled in. Inside one box, matching any entry is enough.
      </p>
    </div>
  );
}

function ReviewStep({ draft }: { draft: Filter }) {
  const show = draft.mode !== "hide";
  const effect: ReactNode = show
    ? "Only packets that match will stay while this filter is on."
    : "Packets that match will disappear while this filter is on.";
  return (
    <div className="flex flex-col gap-3 rounded-md border border-border p-4">
      <div className="flex items-center gap-2">
        <Badge tone={show ? "success" : "danger-soft"}>{show ? "Show" : "Hide"}</Badge>
        <span className="font-semibold text-text">{draft.name.trim()}</span>
      </div>
      <p className="text-sm text-text">{describe_filter(draft)}</p>
      <p className="text-sm text-muted">{`${effect} New filters start switched off; turn them on from the list.`}</p>
    </div>
  );
}
